/*
 * Checks the queue that passes datagrams from a producing thread to a consuming one. Add queues an
 * item and raises a signal, WaitForData waits for that signal and uses it up, and Lock gives the
 * access through which items are counted and taken. The tests begin on a single thread and end
 * with a producer and a consumer running against each other.
 */
#include "discovery/udp_rx_list.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The first byte tells the items apart and the second is fixed, so Item(2) holds {2, 1}.
CUDPRxItem Item(std::uint8_t first, std::string sender = "10.0.0.7") {
    return {{first, 0x01}, std::move(sender)};
}

TEST(UDPRxListTest, SeveralAddsSignalOnce) {
    CUDPRxList queue;
    EXPECT_FALSE(queue.WaitForData(milliseconds(20))) << "nothing added yet";
    queue.Add(Item(1));
    queue.Add(Item(2));
    queue.Add(Item(3));
    EXPECT_TRUE(queue.WaitForData(milliseconds(0)));
    EXPECT_FALSE(queue.WaitForData(milliseconds(20))) << "the event resets itself on the signalled wait";

    // Three adds left one signal, so a consumer has to drain the queue after each wait; an item
    // left behind would sit there until the next Add.
    auto locked = queue.Lock();
    ASSERT_EQ(locked.Count(), 3U) << "the one signal stands for every item queued";
    EXPECT_EQ(locked.TakeFirst().Data[0], 1);
    EXPECT_EQ(locked.TakeFirst().Data[0], 2);
    EXPECT_EQ(locked.TakeFirst().Data[0], 3);
    EXPECT_EQ(locked.Count(), 0U);
}

TEST(UDPRxListTest, ClearDropsItemsAndTheirSignal) {
    CUDPRxList queue;
    queue.Add(Item(1));
    queue.Clear();
    EXPECT_FALSE(queue.WaitForData(milliseconds(20)))
        << "a signal for items that are gone would end a wait early";
    EXPECT_EQ(queue.Lock().Count(), 0U);

    queue.Add(Item(2, "192.168.1.50"));
    EXPECT_TRUE(queue.WaitForData(milliseconds(0)));
    auto locked = queue.Lock();
    ASSERT_EQ(locked.Count(), 1U);
    const CUDPRxItem item = locked.TakeFirst();
    EXPECT_EQ(item.Data, (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(item.SenderIP, "192.168.1.50");
}

TEST(UDPRxListTest, WaitWakesWhenAnotherThreadAdds) {
    CUDPRxList queue;
    std::thread producer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        queue.Add(Item(9));
    });
    // Far longer than the producer needs: a wait that missed the signal would time out.
    EXPECT_TRUE(queue.WaitForData(milliseconds(10000)));
    // The producer uses the queue by reference and must end before it does. The check above is an
    // EXPECT so that a failure still reaches this join; destroying a joinable thread ends the
    // program.
    producer.join();
    EXPECT_EQ(queue.Lock().Count(), 1U);
}

TEST(UDPRxListTest, ConsumerDrainingWhileProducerAddsLosesNothing) {
    constexpr int kItems = 2000;
    CUDPRxList queue;
    std::thread producer([&] {
        for (int index = 0; index < kItems; ++index) {
            queue.Add({{static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8)},
                       "10.0.0.7"});
        }
    });
    std::vector<int> received;
    // A wait may succeed with nothing queued: an item added between the wait and the lock is
    // drained at once, yet its signal remains. The inner loop then does nothing and the next wait
    // follows.
    while (received.size() < kItems && queue.WaitForData(milliseconds(5000))) {
        auto locked = queue.Lock();
        while (locked.Count() > 0) {
            const CUDPRxItem item = locked.TakeFirst();
            // Puts the index together again from its low and high byte: 1999 travels as CF and 07,
            // and CF + 7 * 256 is 1999.
            received.push_back(item.Data[0] | (item.Data[1] << 8));
        }
    }
    // Joined before the ASSERTs, which leave the test on failure.
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kItems));
    for (int index = 0; index < kItems; ++index) {
        ASSERT_EQ(received[static_cast<std::size_t>(index)], index) << "oldest first, none lost or doubled";
    }
}

} // namespace
