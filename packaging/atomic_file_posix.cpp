#include "common/file_descriptor.h"
#include "common/output_path.h"
#include "packaging/atomic_file.h"

#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::system_error LastError(const std::string& what) {
    return {errno, std::generic_category(), what};
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    const auto folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The stream's buffer over the temporary file, keeping the system's reason for the first write that
// failed: the stream itself only knows that something did.
class CWriteBuffer final : public __gnu_cxx::stdio_filebuf<char> {
public:
    explicit CWriteBuffer(int descriptor) : stdio_filebuf(descriptor, std::ios::out | std::ios::binary) {}

    // The errno of the first failed write; 0 when none failed.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        errno = 0;
        const int_type result = stdio_filebuf::overflow(c);
        if (traits_type::eq_int_type(result, traits_type::eof()) &&
            !traits_type::eq_int_type(c, traits_type::eof())) {
            Keep();
        }
        return result;
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        errno = 0;
        const std::streamsize written = stdio_filebuf::xsputn(bytes, count);
        if (written < count) {
            Keep();
        }
        return written;
    }

    int sync() override {
        errno = 0;
        const int result = stdio_filebuf::sync();
        if (result != 0) {
            Keep();
        }
        return result;
    }

private:
    void Keep() {
        if (error_ == 0) {
            error_ = errno != 0 ? errno : EIO;
        }
    }

    int error_ = 0;
};

} // namespace

class CAtomicFile::CImpl {
public:
    CImpl(const std::filesystem::path& target, std::optional<std::filesystem::perms> permissions)
        : name_(target), target_(ResolveOutputPath(target)) {
        // A hidden name of our own with a random part, created exclusively, so that two writers never share
        // a temporary file and an existing file of that name is never opened.
        std::random_device random;
        const auto mode = permissions ? static_cast<mode_t>(*permissions) & 07777 : mode_t{0666};
        for (int attempt = 0; !file_; ++attempt) {
            temporary_ =
                FolderOf(target_) / ("." + target_.filename().string() + ".tmp-" + std::to_string(random()));
            file_.Reset(RetryOnInterrupt(
                [&] { return ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
            if (!file_ && (errno != EEXIST || attempt == 100)) {
                throw LastError("Could not create a file in " + FolderOf(target_).string());
            }
        }
        if (permissions && ::fchmod(file_.Get(), mode) != 0) {
            const auto error = LastError("Could not set the permissions of " + temporary_.string());
            ::unlink(temporary_.c_str());
            throw error;
        }

        const int streamDescriptor = ::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0);
        if (streamDescriptor < 0) {
            const auto error = LastError("Could not open " + temporary_.string());
            ::unlink(temporary_.c_str());
            throw error;
        }
        // The stream buffer owns the duplicate; our own descriptor stays for fsync.
        buffer_ = std::make_unique<CWriteBuffer>(streamDescriptor);
        stream_.rdbuf(buffer_.get());
    }

    ~CImpl() {
        if (!committed_) {
            stream_.rdbuf(nullptr);
            buffer_.reset();
            ::unlink(temporary_.c_str());
        }
    }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    std::ostream& Stream() noexcept { return stream_; }

    void Commit() {
        stream_.flush();
        if (!stream_ || buffer_->Error() != 0) {
            // Named by the file the user asked for: the temporary name means nothing to them.
            throw std::system_error(buffer_->Error() != 0 ? buffer_->Error() : EIO, std::generic_category(),
                                    "Could not write " + name_.string());
        }
        stream_.rdbuf(nullptr);
        buffer_.reset();
        if (RetryOnInterrupt([&] { return ::fsync(file_.Get()); }) != 0) {
            throw LastError("Could not write " + name_.string() + " to disk");
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw LastError("Could not rename " + temporary_.string() + " to " + target_.string());
        }
        committed_ = true;

        // Without this the rename itself may be lost at a power failure. The target already holds the whole
        // new content here, so a failure is not reported: saying "not written" now would be untrue.
        const CFileDescriptor folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) {
            RetryOnInterrupt([&] { return ::fsync(folder.Get()); });
        }
    }

private:
    std::filesystem::path name_;   // as the caller named it, for messages
    std::filesystem::path target_; // the file that is replaced, links followed
    std::filesystem::path temporary_;
    CFileDescriptor file_;
    std::unique_ptr<CWriteBuffer> buffer_;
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
