/*
 * Keeps one process-wide count of charged body bytes, a peak and a bound, all atomic so any thread
 * may use them. Charge::add raises both the global count and the charge's own bytes_. give()
 * lowers the global count and calls the room handler when the count drops under the bound.
 * Settling and destruction each take bytes_ with exchange(0), so a charge's bytes are given back
 * once between them.
 */
#include "Foundation/BodyBudget.h"

namespace ns {

namespace {

std::atomic<std::int64_t> charged_{0};
std::atomic<std::int64_t> most_{0};
std::atomic<std::int64_t> bound_{BodyBudget::kDefaultBound};
std::atomic<BodyBudget::RoomHandler> roomHandler_{nullptr};

void give(std::int64_t bytes) {
  if (bytes <= 0) return;
  const std::int64_t before = charged_.fetch_sub(bytes);
  const std::int64_t bound = bound_.load();
  // Only the give that crosses the bound fires the handler. With a 16 MiB bound and 17 MiB
  // charged, giving 2 MiB fires it; giving another 1 MiB does not.
  if (before >= bound && before - bytes < bound)
    if (auto handler = roomHandler_.load()) handler();
}

}  // namespace

BodyBudget::Charge::~Charge() { give(bytes_.exchange(0)); }

void BodyBudget::Charge::add(std::int64_t bytes) {
  if (bytes <= 0 || settled_.load()) return;
  const std::int64_t now = charged_ += bytes;
  bytes_ += bytes;
  // On failure, compare_exchange_weak reloads `most`, so the loop retries until most_ is at least
  // `now`.
  for (std::int64_t most = most_.load(); now > most && !most_.compare_exchange_weak(most, now);) {
  }
}

void BodyBudget::Charge::settle() {
  settled_.store(true);
  give(bytes_.exchange(0));
}

void BodyBudget::settle(const Data& body) {
  if (auto charge = std::dynamic_pointer_cast<Charge>(body.tag())) charge->settle();
}

std::int64_t BodyBudget::charged() { return charged_.load(); }

bool BodyBudget::spent() { return charged_.load() >= bound_.load(); }

std::int64_t BodyBudget::bound() { return bound_.load(); }

void BodyBudget::setBound(std::int64_t bytes) {
  bound_.store(bytes > 0 ? bytes : kDefaultBound);
  // A larger bound may leave room at once.
  if (!spent())
    if (auto handler = roomHandler_.load()) handler();
}

std::int64_t BodyBudget::mostCharged() { return most_.load(); }

void BodyBudget::resetMostCharged() { most_.store(charged_.load()); }

void BodyBudget::setRoomHandler(RoomHandler handler) { roomHandler_.store(handler); }

}  // namespace ns
