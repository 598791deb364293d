// A mutex that its owning thread may lock again.
#pragma once

#include <mutex>

namespace zilcore::threads {

class RecursiveMutex {
 public:
  void Lock() { mMutex.lock(); }
  bool TryLock() { return mMutex.try_lock(); }
  void Unlock() { mMutex.unlock(); }

  // For std::lock_guard and std::unique_lock.
  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mMutex;
};

class RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
  ~RecursiveMutexLock() { mMutex.Unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mMutex;
};

}  // namespace zilcore::threads
