/*
 * Builds timers and runs their actions, from the run loop when due or from fire on demand. mutex_
 * guards the fire date, action, target and run loop link. Each firing copies the action and target
 * under it and calls the action only after releasing it, so an action may invalidate or reschedule
 * its own timer. After a scheduled firing the run loop learns whether to keep the timer: a
 * repeating one moves past the ticks it missed, a one-shot one is invalidated.
 */
#include "Foundation/Timer.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Clock.h"

namespace ns {

TimerPtr Timer::timerWithTimeInterval(double interval, bool repeats, Action action) {
  auto timer = std::make_shared<Timer>();
  timer->interval_ = interval > 0 ? interval : 0.0001;
  timer->repeats_ = repeats;
  timer->fireDate_ = clockNow() + timer->interval_;
  // Held by shared pointer so a firing keeps its own reference while invalidate drops the timer's.
  timer->action_ = std::make_shared<Action>(std::move(action));
  return timer;
}

TimerPtr Timer::scheduledTimerWithTimeInterval(double interval, bool repeats, Action action) {
  auto timer = timerWithTimeInterval(interval, repeats, std::move(action));
  RunLoop::currentRunLoop()->addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

Date Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  return Date(fireDate_);
}

void Timer::setFireDate(Date date) {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    fireDate_ = date.timeIntervalSince1970();
    loop = runLoop_.lock();
  }
  // The run loop is called after mutex_ is released, so nothing it does with the timer waits on
  // this lock.
  if (loop) loop->rescheduleTimer(std::static_pointer_cast<Timer>(shared_from_this()));
}

Value Timer::userInfo() const {
  std::lock_guard lock(mutex_);
  return userInfo_;
}

void Timer::invalidate() {
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<Action> action;
  std::shared_ptr<void> target;
  {
    std::lock_guard lock(mutex_);
    valid_.store(false, std::memory_order_release);
    loop = runLoop_.lock();
    runLoop_.reset();
    action = std::move(action_);
    target = std::move(target_);
  }
  if (loop) loop->removeTimer(this);
  // The action and target are released here, outside every lock.
}

void Timer::fire() {
  std::shared_ptr<Action> action;
  std::shared_ptr<void> target;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    action = action_;
    // The local target keeps the object the selector runs on alive through the call, even if the
    // timer is invalidated meanwhile.
    target = target_;
  }
  auto self = std::static_pointer_cast<Timer>(shared_from_this());
  if (action && *action) (*action)(self);
  if (!repeats_) invalidate();
}

bool Timer::fireFromRunLoop(double scheduledDate) {
  std::shared_ptr<Action> action;
  std::shared_ptr<void> target;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return false;
    action = action_;
    target = target_;
  }
  auto self = std::static_pointer_cast<Timer>(shared_from_this());
  if (action && *action) (*action)(self);
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return false;
    // Moved by the action itself: keep the new date.
    if (fireDate_ != scheduledDate) return true;
    if (repeats_) {
      // Read after the action: the ticks its own run took are missed too.
      double missed = std::floor(std::max(0.0, clockNow() - scheduledDate) / interval_);
      // Example: scheduledDate 10, interval 2, now 15.3: missed is floor(5.3 / 2) = 2, so the
      // ticks at 12 and 14 are skipped and the next firing is at 16.
      fireDate_ = scheduledDate + interval_ * (missed + 1);
      return true;
    }
  }
  // A one-shot timer that fired on schedule ends here.
  invalidate();
  return false;
}

}  // namespace ns
