#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Foundation/Data.h"

namespace ns {

// The bytes of bodies fetched in the background (the pictures) and not yet used, across the
// process. The loader charges a background load's body as it hands it over, to the buffers that
// carry it; the charge is given back when the body's user settles it (a decoder, once it has read
// the bytes) or when the last buffer holding them goes, whichever comes first, so no path a body
// takes can keep it charged for longer than it lives. While the charge reaches the bound, the
// loader starts no further background load: bodies fetched faster than they are used wait on the
// network rather than in memory. Any thread.
class BodyBudget final {
 public:
  static constexpr std::int64_t kDefaultBound = std::int64_t{16} << 20;

  // One load's body: every buffer the loader hands over carries it.
  class Charge final : public DataTag {
   public:
    Charge() = default;
    ~Charge() override;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

    void add(std::int64_t bytes);
    // The bytes count no more, whoever keeps them; later adds count nothing.
    void settle();

   private:
    std::atomic<std::int64_t> bytes_{0};
    std::atomic<bool> settled_{false};
  };

  // The body has been used: its bytes no longer count. Bytes that carry no charge are left alone.
  static void settle(const Data& body);

  static std::int64_t charged();
  // Whether the charge has reached the bound: background loads wait to start.
  static bool spent();
  static std::int64_t bound();
  // Another bound from now on (<= 0: the default), for tests.
  static void setBound(std::int64_t bytes);
  // The most charged at once since the last reset, for tests and figures.
  static std::int64_t mostCharged();
  static void resetMostCharged();

  // Called, on the thread that gave bytes back, each time the charge falls under the bound.
  using RoomHandler = void (*)();
  static void setRoomHandler(RoomHandler handler);
};

}  // namespace ns
