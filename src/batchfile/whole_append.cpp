#include "batchfile/whole_append.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"

namespace batchfile {

// Spool

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Spool::open(const std::string& folder) {
    if (file_ != nullptr) return clear();
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        std::string pattern = folder + "/.spool.XXXXXX";
        fd = mkstemp(pattern.data());
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) {
        // A folder that takes no new file may still hold a file that takes
        // blocks: the spool goes to the temporary folder then, and is copied
        // through a buffer.
        file_ = std::tmpfile();
        return file_ != nullptr;
    }
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    return true;
}

bool Spool::flush() { return file_ != nullptr && std::fflush(file_) == 0 && std::ferror(file_) == 0; }

bool Spool::clear() {
    if (file_ == nullptr) return false;
    std::clearerr(file_);
    if (std::fflush(file_) != 0 || ftruncate(fileno(file_), 0) != 0) return false;
    std::rewind(file_);
    return true;
}

std::int64_t Spool::length() const {
    struct stat st {};
    if (file_ == nullptr || fstat(fileno(file_), &st) != 0) return -1;
    return st.st_size;
}

int Spool::fd() const { return file_ == nullptr ? -1 : fileno(file_); }

// LockedFile

LockedFile::~LockedFile() { close(); }

bool LockedFile::open(const std::string& name) {
    close();
    name_ = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool created = false;
        int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile
        }
        if (fd < 0) return false;
        int rc;
        do {
            rc = flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        // The name may lead to another file by now: a run before this one
        // removed the empty file it had made. Lock the file of the name.
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && (!S_ISREG(held.st_mode) || (stat(name.c_str(), &named) == 0 &&
                                                                 held.st_dev == named.st_dev &&
                                                                 held.st_ino == named.st_ino))) {
            fd_ = fd;
            created_ = created;
            return true;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return false;
}

std::int64_t LockedFile::length() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

std::FILE* LockedFile::reader() {
    if (reader_ == nullptr) {
        const int fd = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
        const int own = fd >= 0 ? fd : dup(fd_);
        if (own < 0) return nullptr;
        reader_ = fdopen(own, "rb");
        if (reader_ == nullptr) {
            ::close(own);
            return nullptr;
        }
    }
    std::rewind(reader_);
    return reader_;
}

namespace {

volatile std::sig_atomic_t g_caught = 0;

volatile std::sig_atomic_t g_stopped_by = 0;

extern "C" void on_stop_signal(int signal) {
    g_caught = 1;
    g_stopped_by = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While it lives, SIGINT, SIGTERM and SIGHUP only set g_caught (and cut a
// write short), so that the append can be taken back before the run ends.
class CatchStopSignals {
public:
    CatchStopSignals() {
        g_caught = 0;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a long write returns early
        for (std::size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &old_[i]);
    }
    ~CatchStopSignals() {
        for (std::size_t i = 0; i < 3; ++i) sigaction(kStopSignals[i], &old_[i], nullptr);
    }
    bool caught() const { return g_caught != 0; }

private:
    struct sigaction old_[3];
};

// Writes the bytes at `offset` (or at the current end for a file that is not
// a regular file, offset < 0).
bool put(int fd, std::int64_t& offset, const char* data, std::size_t size, const CatchStopSignals& signals) {
    while (size > 0) {
        if (signals.caught()) return false;
        const ssize_t n = offset >= 0 ? pwrite(fd, data, size, static_cast<off_t>(offset)) : write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return !signals.caught();
}

// Copies `length` bytes of `from` (from its start) to `to` at `offset`: in
// one copy_file_range call where the kernel can, else through a buffer.
bool copy(int from, std::int64_t length, int to, std::int64_t& offset, const CatchStopSignals& signals) {
    off_t in = 0;
    if (offset >= 0) {
        while (in < length) {
            if (signals.caught()) return false;
            off_t out = static_cast<off_t>(offset);
            const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length - in), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                    break;  // the kernel cannot copy these: through a buffer
                return false;
            }
            if (n == 0) {
                errno = ENOSPC;
                return false;
            }
            offset = out;
        }
        if (in >= length) return !signals.caught();
    }
    static char buffer[1 << 16];
    while (in < length) {
        if (signals.caught()) return false;
        std::size_t want = sizeof buffer;
        if (length - in < static_cast<std::int64_t>(want)) want = static_cast<std::size_t>(length - in);
        const ssize_t n = pread(from, buffer, want, in);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!put(to, offset, buffer, static_cast<std::size_t>(n), signals)) return false;
        in += n;
    }
    return !signals.caught();
}

}  // namespace

int stop_signal() { return g_stopped_by; }

bool LockedFile::cut_to(std::int64_t length) {
    if (fd_ < 0) return false;
    int rc;
    while ((rc = ftruncate(fd_, static_cast<off_t>(length))) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

AppendStatus LockedFile::append(std::string_view head, const Spool* spool, std::string_view tail) {
    if (fd_ < 0) return AppendStatus::failed;
    const std::int64_t old_length = length();
    std::int64_t offset = old_length;  // -1: a device or pipe, written at its end
    std::int64_t spooled = 0;
    if (spool != nullptr) {
        spooled = spool->length();
        if (spooled < 0) return AppendStatus::failed;
    }
    bool ok;
    bool caught;
    {
        const CatchStopSignals signals;
        ok = put(fd_, offset, head.data(), head.size(), signals) &&
             (spool == nullptr || copy(spool->fd(), spooled, fd_, offset, signals)) &&
             put(fd_, offset, tail.data(), tail.size(), signals);
        caught = signals.caught();
        if ((!ok || caught) && old_length >= 0) {
            const int saved = errno;
            while (ftruncate(fd_, static_cast<off_t>(old_length)) != 0 && errno == EINTR) {
            }
            errno = saved;
        }
    }
    if (caught) return AppendStatus::interrupted;
    return ok ? AppendStatus::ok : AppendStatus::failed;
}

void LockedFile::close() {
    if (reader_ != nullptr) {
        std::fclose(reader_);
        reader_ = nullptr;
    }
    if (fd_ < 0) return;
    if (created_ && length() == 0) ::unlink(name_.c_str());
    ::close(fd_);  // releases the lock
    fd_ = -1;
    created_ = false;
}

}  // namespace batchfile
