// The bodies a transfer carries: the request's (from its data, or pumped from its stream), and the
// response's as it arrives (decoded when the loader offered a compression, held while a redirect or
// challenge is decided, bounded, and handed to the delegate's run loop with flow control).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Foundation/URLLoaderImpl.h"
#include "Foundation/WorkerPool.h"

namespace ns {

namespace loading {

void BodyPump::run(const std::shared_ptr<InputStream>& stream) {
  WorkerPool::BlockingScope blocking;
  stream->open();
  std::vector<std::uint8_t> chunk(64 * 1024);
  bool opened = stream->streamStatus() != StreamStatus::Error;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      room.wait(lock, [&] { return stopped || buffer.size() - offset < kPumpAhead; });
      if (stopped) break;
    }
    std::int64_t n = opened ? stream->read(chunk.data(), chunk.size()) : -1;
    bool wake;
    {
      std::lock_guard lock(mutex);
      if (n > 0)
        buffer.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
      else if (n == 0)
        eof = true;
      else {
        failed = true;
        error = stream->streamError();
      }
      wake = std::exchange(readerWaiting, false);
    }
    if (wake && wakeReader) wakeReader();
    if (n <= 0) break;
  }
  stream->close();
}

std::size_t BodyPump::take(char* out, std::size_t capacity, bool& atEnd, bool& hasFailed) {
  std::lock_guard lock(mutex);
  std::size_t n = std::min(capacity, buffer.size() - offset);
  std::memcpy(out, buffer.data() + offset, n);
  offset += n;
  if (offset == buffer.size()) {
    buffer.clear();
    offset = 0;
  }
  atEnd = eof && buffer.empty();
  hasFailed = failed && buffer.empty();
  if (n == 0 && !atEnd && !hasFailed) readerWaiting = true;
  room.notify_one();
  return n;
}

void BodyPump::stop() {
  std::lock_guard lock(mutex);
  stopped = true;
  room.notify_one();
}

}  // namespace loading

using namespace loading;

std::size_t URLLoader::Impl::onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  Load& l = *static_cast<Load*>(user);
  std::size_t capacity = size * count;
  if (l.connection->cancelled_.load()) return CURL_READFUNC_ABORT;
  std::size_t n = 0;
  if (l.pump) {
    bool atEnd = false, failed = false;
    n = l.pump->take(buffer, capacity, atEnd, failed);
    if (n == 0) {
      if (failed) {
        l.bodyFailed = true;
        l.bodyError = l.pump->error;
        return CURL_READFUNC_ABORT;
      }
      if (!atEnd) {
        l.readPaused = true;
        return CURL_READFUNC_PAUSE;
      }
    }
  } else {
    n = std::min(capacity, l.body.length() - l.bodyOffset);
    if (n > 0) std::memcpy(buffer, l.body.bytes() + l.bodyOffset, n);
    l.bodyOffset += n;
  }
  if (n > 0) {
    l.touch();
    l.uploaded += static_cast<std::int64_t>(n);
  }
  return n;
}

std::size_t URLLoader::Impl::onWrite(char* data, std::size_t size, std::size_t count, void* user) {
  Load& l = *static_cast<Load*>(user);
  std::size_t length = size * count;
  if (l.connection->cancelled_.load()) return 0;
  l.touch();
  if (l.discardBody) {
    URLLoader::shared().impl_->decodedBodyBytes += static_cast<std::int64_t>(length);
    return length;
  }
  if (!l.inflated) return takeDecoded(l, data, length);
  if (l.unknownEncoding) {
    l.decodeFailed = true;
    return 0;
  }
  if (!l.inflater) l.inflater = std::make_unique<Inflater>();
  Inflater& in = *l.inflater;
  if (!in.ready) {
    l.decodeFailed = true;
    return 0;
  }
  // What follows the end of the stream is not part of the body.
  if (in.ended) return length;
  in.fedAny = true;
  in.z.next_in = reinterpret_cast<Bytef*>(data);
  in.z.avail_in = static_cast<uInt>(length);
  unsigned char out[16 * 1024];
  while (in.z.avail_in > 0 && !in.ended) {
    in.z.next_out = out;
    in.z.avail_out = sizeof out;
    int rc = inflate(&in.z, Z_NO_FLUSH);
    std::size_t n = sizeof out - in.z.avail_out;
    if (rc == Z_STREAM_END)
      in.ended = true;
    else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      l.decodeFailed = true;
      return 0;
    }
    // A decoded body is never paused (see takeDecoded): it is taken whole or refused.
    if (n > 0 && takeDecoded(l, reinterpret_cast<const char*>(out), n) != n) return 0;
    if (rc == Z_BUF_ERROR) break;
  }
  return length;
}

std::size_t URLLoader::Impl::takeDecoded(Load& l, const char* data, std::size_t length) {
  URLLoader::shared().impl_->decodedBodyBytes += static_cast<std::int64_t>(length);
  // A paused transfer is not a bounded one when curl inflates: it keeps decoding the rest of its
  // read into its own buffer, and one read of a compressed body can hold a thousand times as much.
  // So an inflated body is never paused: it is taken up to its bound and refused past it.
  if (l.hold != Load::Hold::None) {
    if (l.held.length() + length > kHoldLimit) {
      if (l.inflated) {
        l.heldCut = true;
        return 0;
      }
      l.holdPaused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    l.held.append(data, length);
    return length;
  }
  if (!l.headRuled && l.request->bodyLengthRule()) {
    std::size_t take = std::min(length, URLRequest::kBodyHeadLength - l.bodyHead.size());
    l.bodyHead.append(data, take);
    const bool full = l.bodyHead.size() >= URLRequest::kBodyHeadLength;
    // The rule reads the whole head: asked again only once it has doubled, it reads a head that
    // trickles in about twice in all, rather than once a write.
    if (full || l.bodyHead.size() >= l.headAskedAt) {
      l.headAskedAt = 2 * l.bodyHead.size();
      auto bound = l.request->bodyLengthRule()(l.bodyHead);
      if (bound || full) {
        l.headRuled = true;
        l.bodyHead = std::string();
        if (bound && *bound >= 0 && (l.bodyLimit < 0 || *bound < l.bodyLimit)) l.bodyLimit = *bound;
      }
    }
  }
  if (l.bodyLimit >= 0 && l.bodyBytes + static_cast<std::int64_t>(length) > l.bodyLimit) {
    l.lengthExceeded = true;
    return 0;
  }
  auto& connection = *l.connection;
  if (!l.inflated && connection.undelivered_.load() + static_cast<std::int64_t>(l.pending.length() + length) >
                         URLLoader::kHighWater) {
    // Whichever side clears the flag first owns the resumption (see flush()).
    connection.receivePaused_.store(true);
    if (!(connection.undelivered_.load() <= URLLoader::kLowWater &&
          connection.receivePaused_.exchange(false))) {
      l.flowPaused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  if (l.pending.empty()) {
    // Room for the rest of an announced body (up to one flush) in one allocation, not grown
    // chunk by chunk.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(l.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > l.bodyBytes)
      l.pending.reserve(std::min(static_cast<std::size_t>(announced - l.bodyBytes), kFlushBytes));
  }
  l.pending.append(data, length);
  l.bodyBytes += static_cast<std::int64_t>(length);
  if (l.pending.length() >= kFlushBytes) URLLoader::shared().impl_->flush(l);
  return length;
}

void URLLoader::Impl::flush(Load& l) {
  if (l.pending.empty() && l.uploaded <= l.uploadReported) return;
  Data data = std::move(l.pending);
  l.pending = Data();
  auto n = static_cast<std::int64_t>(data.length());
  std::int64_t sent = std::max<std::int64_t>(l.uploaded - l.uploadReported, 0), total = l.uploaded,
               expected = l.uploadExpected;
  l.uploadReported = std::max(l.uploadReported, l.uploaded);
  auto connection = l.connection;
  connection->undelivered_ += n;
  send(l, [connection, data = std::move(data), n, sent, total, expected] {
    if (!connection->cancelled_.load()) {
      if (auto d = connection->delegate()) {
        if (sent > 0) d->connectionDidSendBodyData(connection, sent, total, expected);
        if (n > 0) d->connectionDidReceiveData(connection, data);
      }
    }
    if (n > 0 && connection->undelivered_.fetch_sub(n) - n <= kLowWater &&
        connection->receivePaused_.exchange(false))
      URLLoader::shared().resumeReceiving(connection);
  });
}

void URLLoader::Impl::updatePause(Load& l) {
  if (!l.inCurl()) return;
  l.touch();
  int mask = ((l.holdPaused || l.flowPaused) ? CURLPAUSE_RECV : 0) | (l.readPaused ? CURLPAUSE_SEND : 0);
  curl_easy_pause(l.easy, mask);
}

}  // namespace ns
