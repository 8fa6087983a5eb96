/*
 * Implements the stream classes: a base Stream that keeps status and error under one mutex, and
 * private input and output streams over a Data buffer, a list of memory pieces and POSIX file
 * descriptors, handed out by the factory functions at the end. Each concrete stream reads and sets
 * the shared status through the base methods, so a failing system call records its errno as the
 * error and moves the stream to Error. Streams must be opened before reading or writing. The file
 * streams acquire their descriptor in open and give it back in close or on destruction.
 */
#include "Foundation/Stream.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace ns {

// Only a stream never opened becomes Open; calling again, or after close or an error, leaves the
// status as it is.
void Stream::open() {
  std::lock_guard lock(statusMutex_);
  if (status_ == StreamStatus::NotOpen) status_ = StreamStatus::Open;
}

// Sets Closed from any status; an error recorded earlier stays readable through streamError.
void Stream::close() { setStreamStatus(StreamStatus::Closed); }

StreamStatus Stream::streamStatus() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

ErrorPtr Stream::streamError() const {
  std::lock_guard lock(statusMutex_);
  return error_;
}

// Defaults for streams without properties or run loop scheduling: no value, a refused set, and
// no-ops.
Value Stream::propertyForKey(std::string_view) const { return {}; }
bool Stream::setPropertyForKey(const Value&, std::string_view) { return false; }
void Stream::scheduleInRunLoop(const std::shared_ptr<RunLoop>&, std::string_view) {}
void Stream::removeFromRunLoop(const std::shared_ptr<RunLoop>&, std::string_view) {}

void Stream::setStreamStatus(StreamStatus status) {
  std::lock_guard lock(statusMutex_);
  status_ = status;
}

// Error and status change under one lock, so once streamStatus reports Error, streamError already
// returns this error.
void Stream::failWithError(ErrorPtr error) {
  std::lock_guard lock(statusMutex_);
  error_ = std::move(error);
  status_ = StreamStatus::Error;
}

// Wraps an errno value in the POSIX error domain, with the system's text for it as the localized
// description.
ErrorPtr Stream::posixError(int code) {
  return Error::make(kPOSIXErrorDomain, code,
                     Dictionary{{kLocalizedDescriptionKey, std::string(std::strerror(code))}});
}

bool InputStream::getBuffer(const std::uint8_t**, std::size_t*) { return false; }

bool OutputStream::truncateAtCurrentOffset() { return false; }

namespace {

// AtEnd counts as readable so that a read at the end returns 0 rather than -1.
bool readable(StreamStatus s) { return s == StreamStatus::Open || s == StreamStatus::AtEnd; }

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(Data data) : data_(std::move(data)) {}
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (!readable(streamStatus()) || !buffer) return -1;
    // Copies at most what is left past offset_: with 10 bytes, offset_ 8 and maxLength 5, n is 2,
    // offset_ becomes 10 and the stream turns AtEnd, after which reads return 0.
    std::size_t n = std::min(maxLength, data_.length() - offset_);
    if (n > 0) std::memcpy(buffer, data_.bytes() + offset_, n);
    offset_ += n;
    if (offset_ == data_.length()) setStreamStatus(StreamStatus::AtEnd);
    return static_cast<std::int64_t>(n);
  }
  // True even before open when bytes remain; false once the stream ends, closes or fails.
  bool hasBytesAvailable() const override {
    auto s = streamStatus();
    return s != StreamStatus::AtEnd && s != StreamStatus::Closed && s != StreamStatus::Error &&
           offset_ < data_.length();
  }
  // An empty buffer has nothing to read, so a first open goes straight to AtEnd; the status check
  // leaves a closed or failed stream alone.
  void open() override {
    InputStream::open();
    if (data_.empty() && streamStatus() == StreamStatus::Open) setStreamStatus(StreamStatus::AtEnd);
  }

 private:
  Data data_;
  std::size_t offset_ = 0;
};

// Common to the file streams: the descriptor and its offset property.
class FileDescriptor {
 public:
  // closeFd sets fd_ to -1, so closing twice or destroying after close never closes the number
  // again.
  ~FileDescriptor() { closeFd(); }
  void closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Reports the descriptor's current position; an empty Value when there is no descriptor or lseek
// fails.
Value fileOffset(int fd) {
  if (fd < 0) return {};
  off_t offset = ::lseek(fd, 0, SEEK_CUR);
  return offset < 0 ? Value() : Value(static_cast<std::int64_t>(offset));
}

// Accepts only a number that is zero or more, and moves the descriptor to that absolute position.
bool setFileOffset(int fd, const Value& property) {
  if (fd < 0 || !property.isNumber()) return false;
  std::int64_t offset = property.longLongValue();
  return offset >= 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

class FileInputStream final : public InputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  void open() override {
    // Opening works once: a stream already open, ended, closed or failed is left as it is.
    if (streamStatus() != StreamStatus::NotOpen) return;
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    file_.fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_.fd_ < 0)
      failWithError(posixError(errno));
    else
      setStreamStatus(StreamStatus::Open);
  }
  void close() override {
    file_.closeFd();
    InputStream::close();
  }
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    auto status = streamStatus();
    // The end stays final until the offset property moves the position back.
    if (status == StreamStatus::AtEnd) return 0;
    if (status != StreamStatus::Open || !buffer) return -1;
    ssize_t n;
    do {
      // Retries reads interrupted by a signal; any other failure records errno as the stream's
      // error.
      n = ::read(file_.fd_, buffer, maxLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      failWithError(posixError(errno));
      return -1;
    }
    // Zero bytes for a request of zero bytes says nothing about end of file, so only a non-empty
    // request sets AtEnd.
    if (n == 0 && maxLength > 0) setStreamStatus(StreamStatus::AtEnd);
    return n;
  }
  // Does not look at the file: true while open, and before open, even when the next read would
  // return 0.
  bool hasBytesAvailable() const override {
    auto s = streamStatus();
    return s != StreamStatus::AtEnd && s != StreamStatus::Closed && s != StreamStatus::Error;
  }
  Value propertyForKey(std::string_view key) const override {
    return key == kStreamFileCurrentOffsetKey ? fileOffset(file_.fd_) : Value();
  }
  bool setPropertyForKey(const Value& property, std::string_view key) override {
    if (key != kStreamFileCurrentOffsetKey || !setFileOffset(file_.fd_, property)) return false;
    // A stream that hit the end and is moved to a new position becomes readable again.
    if (streamStatus() == StreamStatus::AtEnd) setStreamStatus(StreamStatus::Open);
    return true;
  }

 private:
  std::string path_;
  FileDescriptor file_;
};

// Keeps what it is given in the pieces it came in, joined once when read: a large body that came
// in many pieces is copied once, not each time a growing buffer moves.
class MemoryOutputStream final : public OutputStream {
 public:
  std::int64_t write(const std::uint8_t* buffer, std::size_t length) override {
    // Accepts writes only while Open; a null buffer is allowed only with a length of zero, which
    // stores nothing and reports 0.
    if (streamStatus() != StreamStatus::Open || (!buffer && length > 0)) return -1;
    try {
      std::lock_guard<std::mutex> hold(lock_);
      if (length) pieces_.emplace_back(buffer, length);
    } catch (const std::bad_alloc&) {
      // Running out of memory while storing a piece fails the stream with ENOMEM instead of
      // letting the exception escape.
      failWithError(posixError(ENOMEM));
      return -1;
    }
    return static_cast<std::int64_t>(length);
  }
  std::int64_t writeData(const Data& data) override {
    // write refuses every status but Open, so this path only returns its -1.
    if (streamStatus() != StreamStatus::Open) return write(data.bytes(), data.length());
    try {
      std::lock_guard<std::mutex> hold(lock_);
      if (!data.empty()) pieces_.push_back(data);  // shared until one side changes it
    } catch (const std::bad_alloc&) {
      failWithError(posixError(ENOMEM));
      return -1;
    }
    return static_cast<std::int64_t>(data.length());
  }
  bool hasSpaceAvailable() const override { return streamStatus() == StreamStatus::Open; }
  Value propertyForKey(std::string_view key) const override {
    // The bytes are shared with the copy of Data given, not copied again.
    if (key != kStreamDataWrittenToMemoryStreamKey) return Value();
    std::lock_guard<std::mutex> hold(lock_);
    // The pieces are joined under the same lock the writers take, and the Value is built before
    // the lock is released.
    return Value(joined());
  }

 private:
  // Under the lock.
  const Data& joined() const {
    // Example: pieces of 4, 6 and 2 bytes give a length of 12; the first is reserved to 12, the
    // other two are appended, and pieces_ then holds one 12-byte piece, so later reads skip this
    // work.
    if (pieces_.size() > 1) {
      std::size_t length = 0;
      for (const Data& piece : pieces_) length += piece.length();
      // The first piece's buffer, grown once, keeps whatever is attached to the body's bytes.
      Data all = pieces_.front();
      all.reserve(length);
      for (std::size_t i = 1; i < pieces_.size(); ++i) all.append(pieces_[i].bytes(), pieces_[i].length());
      pieces_.assign(1, std::move(all));
    }
    // A static empty Data lets the returned reference stay good when nothing was written.
    static const Data kNone;
    return pieces_.empty() ? kNone : pieces_.front();
  }

  mutable std::mutex lock_;
  // Mutable so the const property getter can lock and fold the pieces into one.
  mutable std::vector<Data> pieces_;
};

class FileOutputStream final : public OutputStream {
 public:
  FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
  void open() override {
    if (streamStatus() != StreamStatus::NotOpen) return;
    // No O_APPEND: the offset property must move where the next write lands.
    file_.fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? 0 : O_TRUNC), 0644);
    // In append mode the descriptor is moved to the end once, so the first write and the offset
    // property start there.
    if (file_.fd_ < 0 || (append_ && ::lseek(file_.fd_, 0, SEEK_END) < 0)) {
      // The error is taken from errno before closeFd, whose close call could change errno.
      failWithError(posixError(errno));
      file_.closeFd();
      return;
    }
    setStreamStatus(StreamStatus::Open);
  }
  void close() override {
    file_.closeFd();
    OutputStream::close();
  }
  std::int64_t write(const std::uint8_t* buffer, std::size_t length) override {
    // Returns the count the kernel took, which can be less than length; callers must handle a
    // short write.
    if (streamStatus() != StreamStatus::Open || (!buffer && length > 0)) return -1;
    ssize_t n;
    do {
      n = ::write(file_.fd_, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      failWithError(posixError(errno));
      return -1;
    }
    return n;
  }
  bool hasSpaceAvailable() const override { return streamStatus() == StreamStatus::Open; }
  // Cuts the file at the current position, dropping anything past it; false without a descriptor
  // or when lseek or ftruncate fails.
  bool truncateAtCurrentOffset() override {
    if (file_.fd_ < 0) return false;
    off_t offset = ::lseek(file_.fd_, 0, SEEK_CUR);
    return offset >= 0 && ::ftruncate(file_.fd_, offset) == 0;
  }
  Value propertyForKey(std::string_view key) const override {
    return key == kStreamFileCurrentOffsetKey ? fileOffset(file_.fd_) : Value();
  }
  bool setPropertyForKey(const Value& property, std::string_view key) override {
    return key == kStreamFileCurrentOffsetKey && setFileOffset(file_.fd_, property);
  }

 private:
  std::string path_;
  bool append_;
  FileDescriptor file_;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::inputStreamWithData(Data data) {
  return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(std::string path) {
  return std::make_shared<FileInputStream>(std::move(path));
}

std::shared_ptr<InputStream> InputStream::inputStreamWithURL(const URL& url) {
  // Only file URLs are supported: any other scheme yields nullptr, and a file URL opens its path.
  if (!url.isFileURL()) return nullptr;
  return inputStreamWithFileAtPath(url.path());
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToMemory() {
  return std::make_shared<MemoryOutputStream>();
}

std::shared_ptr<OutputStream> OutputStream::outputStreamToFileAtPath(std::string path, bool append) {
  return std::make_shared<FileOutputStream>(std::move(path), append);
}

}  // namespace ns
