#include "cli/console_mode.h"
#include "common/wide_text_win32.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string_view>
#include <windows.h>

// The program's text is UTF-8. Bytes written to a console are read in the console's code page (437, 850,
// and even 65001 does not help the C runtime's output), so a console gets the text as UTF-16 through its
// wide output instead, and shows it as written whatever its code page, which stays as the user set it. A
// pipe or a file gets the UTF-8 bytes unchanged.
namespace {

// How many bytes of UTF-8 form whole characters: a sequence cut by the end of the buffer waits there for
// the rest of its bytes, which the next write brings.
std::size_t WholeCharacters(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0U) != 0x80U) {
            // The lead byte of the last sequence says how long it is; a byte that leads nothing stands alone.
            const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
            return length > back ? size - back : size;
        }
    }
    return size;
}

// A stream buffer that hands its text to a console as UTF-16.
class CConsoleBuffer final : public std::streambuf {
public:
    explicit CConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_.data(), EndOfBuffer()); }
    ~CConsoleBuffer() override { Drain(true); }
    CConsoleBuffer(const CConsoleBuffer&) = delete;
    CConsoleBuffer& operator=(const CConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type character) override {
        if (!Drain(false)) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(character);
            pbump(1);
        }
        return traits_type::not_eof(character);
    }

    int sync() override { return Drain(false) ? 0 : -1; }

private:
    char* EndOfBuffer() { return buffer_.data() + buffer_.size(); }

    // Writes the whole characters held (all bytes when last), keeping a cut one for the next write.
    bool Drain(bool last) {
        const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::size_t whole = last ? held.size() : WholeCharacters(held);
        const std::wstring text = WideFromUtf8(held.substr(0, whole));
        bool written = true;
        for (std::size_t next = 0; next < text.size();) {
            DWORD count = 0;
            if (!::WriteConsoleW(console_, text.data() + next, static_cast<DWORD>(text.size() - next), &count,
                                 nullptr) ||
                count == 0) {
                written = false;
                break;
            }
            next += count;
        }
        const std::string_view rest = held.substr(whole);
        std::copy(rest.begin(), rest.end(), buffer_.begin());
        setp(buffer_.data(), EndOfBuffer());
        pbump(static_cast<int>(rest.size()));
        return written;
    }

    HANDLE console_;
    std::array<char, 4096> buffer_{};
};

// Standard output and error, each on its console's wide output while the program runs, with the console
// mode as it was put back at the end.
class CConsoleStreams {
public:
    CConsoleStreams() {
        Attach(std::cout, STD_OUTPUT_HANDLE, 0);
        Attach(std::cerr, STD_ERROR_HANDLE, 1);
    }
    ~CConsoleStreams() {
        for (SStream& stream : streams_) {
            if (stream.buffer) {
                stream.stream->flush();
                stream.stream->rdbuf(stream.previous);
                ::SetConsoleMode(stream.console, stream.mode);
            }
        }
    }
    CConsoleStreams(const CConsoleStreams&) = delete;
    CConsoleStreams& operator=(const CConsoleStreams&) = delete;

private:
    struct SStream {
        std::ostream* stream = nullptr;
        HANDLE console = nullptr;
        DWORD mode = 0;
        std::streambuf* previous = nullptr;
        std::unique_ptr<CConsoleBuffer> buffer;
    };

    void Attach(std::ostream& stream, DWORD which, std::size_t index) {
        const HANDLE handle = ::GetStdHandle(which);
        DWORD mode = 0;
        // Not a console (a pipe or a file): its bytes stay UTF-8.
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode)) {
            return;
        }
        // The progress bar redraws its line with control sequences.
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        SStream& attached = streams_[index];
        attached.stream = &stream;
        attached.console = handle;
        attached.mode = mode;
        attached.buffer = std::make_unique<CConsoleBuffer>(handle);
        stream.flush();
        attached.previous = stream.rdbuf(attached.buffer.get());
    }

    std::array<SStream, 2> streams_;
};

} // namespace

void PrepareConsole() {
    // Lives until the program's end, after everything main printed.
    static CConsoleStreams streams;
}
