/*
 * Follows one pipe end through a move and out of scope, asking the system itself whether the
 * descriptor is open.
 */
#include "common/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(CFileDescriptorTest, ClosesExactlyOnceAndMovesOwnership) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0];
    {
        CFileDescriptor writer(ends[1]);
        CFileDescriptor reader(readEnd);
        CFileDescriptor moved = std::move(reader);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(moved.Get(), readEnd);
        EXPECT_NE(::fcntl(readEnd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(readEnd, F_GETFD), -1) << "closed when its owner went";
    // Reads the errno of the fcntl just above, so no other call may come between.
    EXPECT_EQ(errno, EBADF);
}
