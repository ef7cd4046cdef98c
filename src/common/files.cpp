#include "common/files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/stop_signals.h"

namespace common {

File open_file(const std::string& name, const char* mode) { return File(std::fopen(name.c_str(), mode)); }

File open_input(const std::string& name) {
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) return file;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    return file;
}

bool close_file(File& file) {
    if (!file) return true;
    std::FILE* raw = file.release();
    bool ok = std::ferror(raw) == 0;
    if (std::fclose(raw) != 0) ok = false;
    return ok;
}

bool write_all(std::FILE* file, const void* data, std::size_t size) {
    if (size == 0) return std::ferror(file) == 0;
    return std::fwrite(data, 1, size, file) == size;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool seek_to(std::FILE* file, std::int64_t offset) {
    return offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t file_length(std::FILE* file) {
    if (file == nullptr || std::fflush(file) != 0) return -1;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

namespace {

template <class Buffer>
ReadStatus read_stream(std::FILE* file, std::size_t limit, Buffer& out) {
    out.clear();
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > 0) {
            if (n > limit - out.size()) {
                out.clear();
                return ReadStatus::too_large;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        if (n < sizeof buffer) break;
    }
    return std::ferror(file) ? ReadStatus::read_error : ReadStatus::ok;
}

template <class Buffer>
ReadStatus read_named(const std::string& name, std::size_t limit, Buffer& out) {
    out.clear();
    File file = open_input(name);
    if (!file) return ReadStatus::cannot_open;
    // A regular file too large is refused before it is read.
    struct stat st {};
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > limit) {
        out.clear();
        return ReadStatus::too_large;
    }
    if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    return read_stream(file.get(), limit, out);
}

}  // namespace

ReadStatus read_whole_file(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& out) {
    return read_named(name, limit, out);
}

ReadStatus read_whole_file(const std::string& name, std::size_t limit, std::string& out) {
    return read_named(name, limit, out);
}

ReadStatus read_whole_stream(std::FILE* file, std::size_t limit, std::string& out) {
    return read_stream(file, limit, out);
}

LineStatus read_line(std::FILE* file, std::string& line, std::size_t limit) {
    line.clear();
    for (;;) {
        const int c = std::getc(file);
        if (c == EOF) {
            if (std::ferror(file)) return LineStatus::error;
            return line.empty() ? LineStatus::end : LineStatus::last;
        }
        if (c == '\n') return LineStatus::line;
        if (line.size() >= limit) {
            std::ungetc(c, file);
            return LineStatus::too_long;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool set_file_length(int fd, std::int64_t length) {
    if (fd < 0 || length < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const std::int64_t old_length = st.st_size;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) return false;
    if (length > old_length) {
        // Reserve the blocks of the zeros; file systems that cannot (EOPNOTSUPP,
        // EINVAL) still hold the right content through ftruncate alone.
        int rc;
        do {
            rc = posix_fallocate(fd, static_cast<off_t>(old_length), static_cast<off_t>(length - old_length));
        } while (rc == EINTR);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL && rc != ENOSYS) return false;
    }
    return true;
}

bool set_file_length(std::FILE* file, std::int64_t length) {
    if (file == nullptr || std::fflush(file) != 0) return false;
    return set_file_length(fileno(file), length);
}

namespace {
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return same_inode(sa, sb);
}

bool same_file(int fd, const std::string& name) {
    struct stat sa {}, sb {};
    if (fd < 0 || fstat(fd, &sa) != 0 || stat(name.c_str(), &sb) != 0) return false;
    return same_inode(sa, sb);
}

bool same_file(std::FILE* file, const std::string& name) {
    return file != nullptr && same_file(fileno(file), name);
}

// ReplacingOutput

ReplacingOutput::~ReplacingOutput() { abandon(); }

namespace {

// The file a name stands for: a symbolic link is followed to the file it
// leads to (which may not exist yet), so that the link stays a link.
std::string final_target(const std::string& name) {
    std::string current = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) return current;
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return current;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// The owner and group of the file replaced go to its successor where the
// process may set them; the mode follows, without the rights of a group that
// could not be kept and without set-id bits for an owner or group that
// changed. Returns the mode to give the new file.
mode_t keep_owner(int fd, const struct stat& old) {
    struct stat now {};
    bool owner = false;
    bool group = false;
    if (fstat(fd, &now) == 0) {
        owner = now.st_uid == old.st_uid;
        group = now.st_gid == old.st_gid;
    }
    if (!owner || !group) {
        if (fchown(fd, old.st_uid, old.st_gid) == 0) {
            owner = group = true;
        } else if (!group && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            group = true;
        }
    }
    mode_t mode = old.st_mode & (0777 | S_ISVTX);
    if (!group) mode &= static_cast<mode_t>(~0070);
    if (owner) mode |= old.st_mode & S_ISUID;
    if (group) mode |= old.st_mode & S_ISGID;
    return mode;
}

// The names of the temporary files alive, where a signal handler can find
// them: fixed slots, each published by its flag after its name is written.
struct TemporarySlot {
    std::atomic<bool> live{false};
    char name[PATH_MAX];
};
std::array<TemporarySlot, 32> temporaries;

void remove_temporaries() {
    for (TemporarySlot& slot : temporaries) {
        if (slot.live.load()) ::unlink(slot.name);
    }
}

int register_temporary(const char* name) {
    if (std::strlen(name) >= sizeof temporaries[0].name) return -1;
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        TemporarySlot& slot = temporaries[i];
        if (slot.live.load()) continue;
        std::strcpy(slot.name, name);
        slot.live.store(true);
        return static_cast<int>(i);
    }
    return -1;
}

void release_temporary(int& slot) {
    if (slot >= 0) temporaries[static_cast<std::size_t>(slot)].live.store(false);
    slot = -1;
}

// Holds every signal back while a temporary file is made and registered, so
// that a stop cannot come between the two.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// An unnamed file in the temporary folder, for an output written in place:
// it leaves nothing behind, whatever ends the program.
int open_staging_file() {
    const char* folder = std::getenv("TMPDIR");
    const std::string dir = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
#ifdef O_TMPFILE
    const int unnamed = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    std::string pattern = dir + "/.output.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const SignalsHeld held;
    const int fd = mkstemp(buffer.data());
    if (fd >= 0) ::unlink(buffer.data());
    return fd;
}

// Copies the whole of `from` over `to`, which is cut to the new length
// first, and gives `to` the stamps of `from` (a stamp the program set on its
// output goes with the content). A copy that fails leaves `to` empty rather
// than torn, so that no reader takes half a file for a whole one.
bool copy_over(int from, int to) {
    if (lseek(from, 0, SEEK_SET) != 0 || ftruncate(to, 0) != 0) return false;
    std::vector<char> buffer(1u << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !write_all(to, buffer.data(), static_cast<std::size_t>(n))) {
            const int saved = errno;
            (void)!ftruncate(to, 0);
            errno = saved;
            return false;
        }
    }
    struct stat st {};
    if (fstat(from, &st) == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(to, times);
    }
    return true;
}

}  // namespace

bool ReplacingOutput::open(const std::string& name, const char* mode) {
    abandon();
    name_ = final_target(name);
    struct stat old {};
    const bool exists = stat(name_.c_str(), &old) == 0;
    // A device or a pipe cannot be replaced: it is written as it is.
    if (exists && !S_ISREG(old.st_mode)) {
        file_ = open_file(name_, mode);
        direct_ = file_ != nullptr;
        return direct_;
    }
    const std::size_t slash = name_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    on_stop(remove_temporaries);
    int fd = -1;
    {
        const SignalsHeld held;
        fd = mkstemp(buffer.data());
        if (fd >= 0) {
            temporary_ = buffer.data();
            registry_slot_ = register_temporary(buffer.data());
        }
    }
    if (fd < 0) {
        // A folder that takes no new file: the old file, where it may be
        // written, is written in place.
        const int saved = errno;
        if (exists && (saved == EACCES || saved == EPERM || saved == EROFS) && open_in_place(mode)) return true;
        errno = saved;
        return false;
    }
    const mode_t file_mode = exists ? keep_owner(fd, old) : new_file_mode();
    if (fchmod(fd, file_mode) != 0 || (file_ = File(fdopen(fd, mode))) == nullptr) {
        const int saved = errno;
        if (!file_) ::close(fd);
        abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool ReplacingOutput::open_in_place(const char* mode) {
    const int target = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    if (target < 0) return false;
    struct stat st {};
    if (fstat(target, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(target);
        errno = EACCES;
        return false;
    }
    const int staging = open_staging_file();
    if (staging >= 0) file_ = File(fdopen(staging, mode));
    if (!file_) {
        const int saved = errno;
        if (staging >= 0) ::close(staging);
        ::close(target);
        errno = saved;
        return false;
    }
    in_place_fd_ = target;
    return true;
}

bool ReplacingOutput::commit() {
    if (direct_) {
        direct_ = false;
        return close_file(file_);
    }
    if (in_place_fd_ >= 0) {
        bool ok = file_ != nullptr && std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0 &&
                  copy_over(fileno(file_.get()), in_place_fd_);
        int saved = errno;
        file_.reset();
        if (::close(in_place_fd_) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        in_place_fd_ = -1;
        errno = saved;
        return ok;
    }
    if (temporary_.empty()) return false;
    bool ok = close_file(file_);
    if (ok && std::rename(temporary_.c_str(), name_.c_str()) != 0) ok = false;
    if (!ok) {
        const int saved = errno;
        ::unlink(temporary_.c_str());
        errno = saved;
    }
    // Released only now: a stop in between finds the name gone, not kept.
    release_temporary(registry_slot_);
    temporary_.clear();
    return ok;
}

void ReplacingOutput::abandon() {
    file_.reset();
    direct_ = false;
    if (in_place_fd_ >= 0) {
        ::close(in_place_fd_);
        in_place_fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    release_temporary(registry_slot_);
}

}  // namespace common
