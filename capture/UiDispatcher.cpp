/*
 * Runs worker calls on the UI thread through a queue of pointers to Call records that live on the
 * waiting workers' stacks. Invoke queues a call and blocks on callDone_, ProcessPending runs each
 * call and marks it done, and Shutdown marks what is still queued as cancelled so every waiter
 * returns.
 */
#include "capture/UiDispatcher.h"

namespace kestrelo {

bool UiDispatcher::Invoke(const std::function<void()>& fn) {
  if (OnUiThread()) {
    if (IsShutDown()) return false;
    fn();
    return true;
  }
  // The Call lives in this frame, which stays alive until the UI thread marks it done or Shutdown
  // cancels it and drops it from the queue.
  Call call{&fn, false, false, {}};
  std::unique_lock lock(mutex_);
  if (shutDown_) return false;
  queue_.push_back(&call);
  callQueued_.notify_all();
  if (wake_) {
    const std::function<void()> wake = wake_;
    // The wake-up runs on a copy with the lock released, so it may lock the dispatcher itself
    // without deadlocking.
    lock.unlock();
    wake();
    lock.lock();
  }
  callDone_.wait(lock, [&] { return call.done || call.cancelled; });
  if (call.error) std::rethrow_exception(call.error);
  return call.done;
}

int UiDispatcher::ProcessPending() {
  int ran = 0;
  for (;;) {
    Call* call;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      call = queue_.front();
      queue_.pop_front();
    }
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      call->error = error;
      call->done = true;
    }
    callDone_.notify_all();
    ++ran;
  }
}

int UiDispatcher::ProcessFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    callQueued_.wait_for(lock, timeout, [&] { return !queue_.empty() || shutDown_; });
  }
  return ProcessPending();
}

void UiDispatcher::SetWakeUp(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void UiDispatcher::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    for (Call* call : queue_) call->cancelled = true;
    queue_.clear();
  }
  callDone_.notify_all();
  callQueued_.notify_all();
}

void UiDispatcher::Restart() {
  std::lock_guard lock(mutex_);
  shutDown_ = false;
}

bool UiDispatcher::IsShutDown() const {
  std::lock_guard lock(mutex_);
  return shutDown_;
}

}  // namespace kestrelo
