// What both sides of a worker's channel use: its messages, and the regions they share.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Sandbox/Sandbox.h"

namespace sandbox {
namespace {

// Descriptors one message may carry: more arrive to be closed rather than being cut off.
constexpr std::size_t kMostCarried = 16;

}  // namespace

// Carries the channel's messages for both sides and checks the regions they share. Up to 16
// descriptors travel in one SCM_RIGHTS block beside the bytes. Each receive closes the descriptors
// past what the caller takes, and all of them when the message was cut short. Interrupted calls
// are retried on EINTR. isSealedRegion checks a received descriptor's seals and size.
bool sendMessage(int socket, const void* bytes, std::size_t length, const int* fds, std::size_t fdCount,
                 bool wait) {
  if (fdCount > kMostCarried) return false;
  iovec part{const_cast<void*>(bytes), length};
  // Sized and zeroed for the most, but only CMSG_SPACE(fdCount) of it is passed.
  alignas(cmsghdr) char control[CMSG_SPACE(kMostCarried * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (fdCount > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, fdCount * sizeof(int));
  }
  ssize_t sent;
  // MSG_NOSIGNAL turns a gone peer into EPIPE. MSG_DONTWAIT turns a full channel into EAGAIN; both
  // return false.
  do sent = sendmsg(socket, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
  while (sent < 0 && errno == EINTR);
  return sent == ssize_t(length);
}

ssize_t receiveMessage(int socket, void* bytes, std::size_t capacity, int* fds, std::size_t mostFds,
                       std::size_t* fdCount) {
  std::size_t count = 0;
  iovec part{bytes, capacity};
  // Room for 16 descriptors. More than that sets MSG_CTRUNC, and the message is failed below.
  alignas(cmsghdr) char control[CMSG_SPACE(kMostCarried * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  // MSG_CMSG_CLOEXEC keeps received descriptors out of any program the receiver spawns.
  do received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (received < 0 && errno == EINTR);
  if (received >= 0) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      // Three ints make 12 data bytes past the header, which gives 3.
      const std::size_t carried = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < carried; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        if (fds && count < mostFds)
          fds[count++] = fd;
        else
          close(fd);
      }
    }
    // A cut body or control block counts as failure, so the descriptors already stored are closed
    // below.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) received = -1;
  }
  if (received < 0) {
    for (std::size_t i = 0; i < count; ++i) close(fds[i]);
    count = 0;
  }
  if (fdCount) *fdCount = count;
  return received;
}

bool isSealedRegion(int fd, std::size_t length, std::size_t* size) {
  const int seals = fcntl(fd, F_GET_SEALS);
  const unsigned needed = F_SEAL_GROW | F_SEAL_SHRINK;
  // (Its size by lseek: fstat is a call the workers' filter refuses.)
  const off_t end = seals >= 0 && (unsigned(seals) & needed) == needed ? lseek(fd, 0, SEEK_END) : -1;
  // A length of 0 accepts a region of any size.
  if (end < 0 || std::uint64_t(end) < length) return false;
  if (size) *size = std::size_t(end);
  return true;
}

}  // namespace sandbox
