// Reference-counted objects of the foundation library.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace BXT {

// A 32-bit counter that any thread may change.
class AtomicValue {
 public:
  explicit AtomicValue(std::int32_t value = 0) : mValue(value) {}
  AtomicValue(const AtomicValue&) = delete;
  AtomicValue& operator=(const AtomicValue&) = delete;

  // Each returns the value after the change.
  std::int32_t Increment() { return mValue.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Decrement() { return mValue.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::int32_t Get() const { return mValue.load(std::memory_order_acquire); }

 private:
  std::atomic<std::int32_t> mValue;
};

// Base of the foundation's shared objects: it dies with its last reference.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void AddRef() const { mRefCount.Increment(); }
  void Release() const {
    if (mRefCount.Decrement() == 0) delete this;
  }
  std::int32_t RefCount() const { return mRefCount.Get(); }

 protected:
  virtual ~Object() = default;

 private:
  mutable AtomicValue mRefCount{0};
};

// An owning reference to an Object.
class ObjectPtr {
 public:
  ObjectPtr() = default;
  explicit ObjectPtr(Object* object) : mObject(object) {
    if (mObject) mObject->AddRef();
  }
  ObjectPtr(const ObjectPtr& other) : ObjectPtr(other.mObject) {}
  ObjectPtr(ObjectPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
  ObjectPtr& operator=(ObjectPtr other) noexcept {
    std::swap(mObject, other.mObject);
    return *this;
  }
  ~ObjectPtr() { Reset(); }

  void Reset() {
    if (Object* old = std::exchange(mObject, nullptr)) old->Release();
  }
  Object* Get() const { return mObject; }
  explicit operator bool() const { return mObject != nullptr; }

 private:
  Object* mObject = nullptr;
};

}  // namespace BXT
