// Recording stand-ins for the handlers that the dispatcher routes to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HandlerCall {
  std::string name;
  const void* instance;
};

enum class FakeBehaviour { kReturn, kThrowStd, kThrowOther };

struct FakeHandlers {
  std::vector<HandlerCall> calls;
  FakeBehaviour behaviour = FakeBehaviour::kReturn;
  // Answer of every fake handler: 1000 + the selector it stands for.
  void Reset() {
    calls.clear();
    behaviour = FakeBehaviour::kReturn;
  }
};

FakeHandlers& Fakes();

// Handler answers the fakes give, by selector.
constexpr std::int32_t FakeAnswer(std::int32_t selector) { return 1000 + selector; }
