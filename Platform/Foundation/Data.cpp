/*
 * Data holds its bytes in a shared std::string, and a tag rides in that shared_ptr's deleter
 * (TagHolder), so the tag lives exactly as long as the storage block. storageLike makes every
 * replacement buffer from writable() and reserve() carry the tag of the buffer it replaces. tag()
 * recovers the tag with std::get_deleter.
 */
#include "Foundation/Data.h"

#include <algorithm>

namespace ns {

namespace {

// A tagged buffer's deleter: it holds the tag.
struct TagHolder {
  std::shared_ptr<DataTag> tag;
  void operator()(std::string* bytes) const { delete bytes; }
};

// A new buffer of these bytes, with the tag of `from` if it has one.
std::shared_ptr<std::string> storageLike(const std::shared_ptr<std::string>& from, std::string bytes) {
  // Storage from make_shared has no TagHolder deleter, so untagged buffers stay untagged.
  if (const auto* holder = from ? std::get_deleter<TagHolder>(from) : nullptr)
    return std::shared_ptr<std::string>(new std::string(std::move(bytes)), TagHolder{holder->tag});
  return std::make_shared<std::string>(std::move(bytes));
}

}  // namespace

Data Data::tagged(Data bytes, std::shared_ptr<DataTag> tag) {
  std::string taken;
  // A sole owner's string is moved rather than copied; shared bytes are copied into a buffer with
  // tail room.
  if (bytes.storage_ && bytes.storage_.use_count() == 1) {
    taken = std::move(*bytes.storage_);
  } else {
    taken.reserve(bytes.length() + kTailRoom);
    taken.append(bytes.view());
  }
  Data data;
  data.storage_ = std::shared_ptr<std::string>(new std::string(std::move(taken)), TagHolder{std::move(tag)});
  return data;
}

std::shared_ptr<DataTag> Data::tag() const {
  const auto* holder = storage_ ? std::get_deleter<TagHolder>(storage_) : nullptr;
  return holder ? holder->tag : nullptr;
}

Data::Data(const void* bytes, std::size_t length) {
  if (length) append(bytes, length);
}

Data::Data(std::string&& bytes)
    : storage_(bytes.empty() ? nullptr : std::make_shared<std::string>(std::move(bytes))) {}

const std::uint8_t* Data::bytes() const {
  // Empty data still yields a readable, non-null pointer.
  static const std::uint8_t kEmpty = 0;
  return storage_ ? reinterpret_cast<const std::uint8_t*>(storage_->data()) : &kEmpty;
}

// Copy on write: shared storage is swapped for a private copy that keeps the tag.
std::string& Data::writable() {
  if (!storage_)
    storage_ = std::make_shared<std::string>();
  else if (storage_.use_count() > 1)
    storage_ = storageLike(storage_, *storage_);
  return *storage_;
}

void Data::reserve(std::size_t capacity) {
  // Returns early only when the buffer is unshared and already holds capacity plus tail room. For
  // example, with size 100 and capacity 100, reserve(100) makes a fresh buffer of at least 164.
  if (capacity + kTailRoom <= (storage_ ? storage_->capacity() : 0) &&
      (!storage_ || storage_.use_count() == 1))
    return;
  std::string grown;
  grown.reserve(std::max(capacity, length()) + kTailRoom);
  grown.append(view());
  storage_ = storageLike(storage_, std::move(grown));
}

void Data::append(const void* bytes, std::size_t length) {
  if (!length) return;
  // Shared bytes are copied once, into a buffer with room for what comes, not copied and then grown.
  if (storage_ && storage_.use_count() > 1)
    reserve(storage_->size() + std::max(length, storage_->size() / 2));
  std::string& s = writable();
  const char* from = static_cast<const char*>(bytes);
  if (s.capacity() < s.size() + length + kTailRoom) {
    // The bytes may be this buffer's own, which growing moves.
    bool own = from >= s.data() && from < s.data() + s.size();
    std::size_t offset = own ? static_cast<std::size_t>(from - s.data()) : 0;
    // Grows by at least half. With size 1000, appending 10 reserves max(1074, 1500) = 1500.
    s.reserve(std::max(s.size() + length + kTailRoom, s.size() + s.size() / 2));
    if (own) from = s.data() + offset;
  }
  s.append(from, length);
}

void Data::resize(std::size_t length) {
  // An unchanged length skips writable(), so shared storage is not copied.
  if (length != this->length()) writable().resize(length);
}

std::uint8_t* Data::mutableBytes() { return reinterpret_cast<std::uint8_t*>(writable().data()); }

Data Data::subdata(std::size_t offset, std::size_t length) const {
  std::string_view all = view();
  // Clamping keeps substr from throwing. With 10 bytes, subdata(8, 5) gives 2 bytes and
  // subdata(20, 5) gives empty data.
  offset = std::min(offset, all.size());
  return Data(all.substr(offset, length).data(), std::min(length, all.size() - offset));
}

}  // namespace ns
