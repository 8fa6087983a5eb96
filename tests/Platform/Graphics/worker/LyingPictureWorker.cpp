// A picture worker that lies: it serves the client as vcc-picture-worker does (unconfined), except
// for pictures of these widths:
//   29  says it decoded 16 x 16
//   30  says it decoded 8000 x 5000
//   31  answers, then answers again unasked (16 x 16)
//   32  asks the kernel to SIGKILL the client at its next write on the channel, then answers
//   33  answers another request
//   34  is killed by the CPU limit's signal, as the kernel's early count has it, unless it is the
//       first picture this worker is given
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "Graphics/DecodeMessage.h"
#include "Graphics/ImageHeader.h"
#include "Sandbox/Sandbox.h"

namespace {

constexpr int kChannel = 3;

// The width the picture at the start of the region claims (0: none).
std::int64_t claimedWidth(int region, std::uint64_t length) {
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, region, 0);
  if (mapped == MAP_FAILED) return 0;
  auto header = cg::detail::readImageHeader(static_cast<const std::uint8_t*>(mapped), length);
  munmap(mapped, length);
  return header ? header->width : 0;
}

bool send(const cg::detail::DecodeReply& reply) {
  const auto bytes = cg::detail::encodeReply(reply);
  return sandbox::sendMessage(kChannel, bytes.data(), bytes.size());
}

}  // namespace

int main() {
  const auto ready = cg::detail::readyMessage();
  if (!sandbox::sendMessage(kChannel, ready.data(), ready.size())) return 1;
  int regions[2] = {-1, -1};
  for (int served = 0;; ++served) {
    std::uint8_t message[cg::detail::kRequestBytes];
    int given[2];
    std::size_t count = 0;
    const ssize_t length = sandbox::receiveMessage(kChannel, message, sizeof message, given, 2, &count);
    auto request = length > 0 ? cg::detail::parseRequest(message, std::size_t(length)) : std::nullopt;
    if (!request) return 0;
    if (count == 2) {
      for (int& region : regions)
        if (region >= 0) close(region);
      regions[0] = given[0];
      regions[1] = given[1];
    }
    auto reply = cg::detail::runDecodeJob(*request, regions[0], regions[1]);
    const cg::detail::DecodeReply small{true, 16, 16, 0.5, request->id};
    switch (claimedWidth(regions[0], request->length)) {
      case 29:
        reply = small;
        break;
      case 30:
        reply = {true, 8000, 5000, 1, request->id};
        break;
      case 31:
        if (!send(reply)) return 0;
        reply = small;
        break;
      case 32: {
        fcntl(kChannel, F_SETOWN, getppid());
        fcntl(kChannel, F_SETSIG, SIGKILL);
        fcntl(kChannel, F_SETFL, fcntl(kChannel, F_GETFL) | O_ASYNC);
        break;
      }
      case 33:
        ++reply.id;
        break;
      case 34:
        if (served > 0) raise(SIGXCPU);
        break;
    }
    if (!send(reply)) return 0;
  }
}
