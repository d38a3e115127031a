#include "common/output_path.h"
#include "common/utf8_path.h"
#include "packaging/atomic_file.h"
#include "packaging/file_replace_win32.h"
#include "packaging/windows_handle_win32.h"

#include <array>
#include <streambuf>

namespace {

// A buffered, seekable output stream buffer over a Win32 file handle that it does not own.
class CHandleBuffer final : public std::streambuf {
public:
    explicit CHandleBuffer(HANDLE file) : file_(file) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode) override {
        if (!Drain()) {
            return pos_type(-1);
        }
        LARGE_INTEGER distance{};
        distance.QuadPart = offset;
        LARGE_INTEGER position{};
        const DWORD method = direction == std::ios::beg   ? FILE_BEGIN
                             : direction == std::ios::cur ? FILE_CURRENT
                                                          : FILE_END;
        if (!SetFilePointerEx(file_, distance, &position, method)) {
            return pos_type(-1);
        }
        return pos_type(position.QuadPart);
    }

    pos_type seekpos(pos_type position, std::ios::openmode mode) override {
        return seekoff(off_type(position), std::ios::beg, mode);
    }

private:
    // Writes the buffered bytes to the file; false when the file takes not all of them.
    bool Drain() {
        const char* next = pbase();
        while (next < pptr()) {
            DWORD written = 0;
            if (!WriteFile(file_, next, static_cast<DWORD>(pptr() - next), &written, nullptr) ||
                written == 0) {
                return false;
            }
            next += written;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    HANDLE file_;
    std::array<char, std::size_t{64} * 1024> buffer_{};
};

} // namespace

class CAtomicFile::CImpl {
public:
    // Windows files carry no POSIX permission bits: the new file takes the folder's access rules, as any
    // file created there would, so the permissions are not used.
    CImpl(const std::filesystem::path& target, std::optional<std::filesystem::perms>)
        : target_(ResolveOutputPath(target)) {
        // Created only when no file of the name exists, and not shared, so that nobody else writes into it.
        for (int attempt = 0; !file_; ++attempt) {
            temporary_ = TemporaryNameBeside(target_);
            file_ = CWindowsHandle(CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file_ && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
                const auto folder = target_.parent_path();
                throw LastWindowsError("Could not create a file in " +
                                       (folder.empty() ? "." : Utf8FromPath(folder)));
            }
        }
        buffer_ = std::make_unique<CHandleBuffer>(file_.Get());
        stream_.rdbuf(buffer_.get());
    }

    ~CImpl() {
        if (!committed_) {
            stream_.rdbuf(nullptr);
            buffer_.reset();
            file_.Reset();
            DeleteFileW(temporary_.c_str());
        }
    }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    std::ostream& Stream() noexcept { return stream_; }

    void Commit() {
        stream_.flush();
        if (!stream_) {
            throw std::ios_base::failure("Could not write " + Utf8FromPath(temporary_));
        }
        if (!FlushFileBuffers(file_.Get())) {
            throw LastWindowsError("Could not write " + Utf8FromPath(temporary_) + " to disk");
        }
        stream_.rdbuf(nullptr);
        buffer_.reset();
        // A file cannot be renamed while we hold it open without sharing.
        file_.Reset();
        MoveIntoPlace(temporary_, target_);
        committed_ = true;
    }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    CWindowsHandle file_;
    std::unique_ptr<std::streambuf> buffer_;
    std::ostream stream_{nullptr};
    bool committed_ = false;
};

CAtomicFile::CAtomicFile(const std::filesystem::path& target,
                         std::optional<std::filesystem::perms> permissions)
    : impl_(std::make_unique<CImpl>(target, permissions)) {}

CAtomicFile::~CAtomicFile() = default;

std::ostream& CAtomicFile::Stream() noexcept {
    return impl_->Stream();
}

void CAtomicFile::Commit() {
    impl_->Commit();
}
