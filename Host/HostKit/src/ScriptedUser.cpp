/*
 * Turns a script of dialog actions into UserAction values and plays them against a modal dialog as
 * a person would. ParseUserActions cuts the script into pieces and ParseAction checks the form of
 * each, so a malformed script throws before any action is performed. PerformNextAction then
 * performs one action per call, looking its control up by identifier at that moment. The first
 * std::runtime_error is kept in mFailure, cancels the dialog and stops later actions. UiSession
 * ties the driver to the node manager for as long as the session lives.
 */
#include "HostKit/ScriptedUser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <BXTFoundation/String.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_NodeManager.h>

namespace HostKit {
namespace {

using namespace zilui::ui;

// quoted lets ParseAction tell the text '3' from the position 3 in a pick.
struct Word {
  std::string text;
  bool quoted = false;
};

// What separates words, and what is trimmed from an action: one rule for both, so that an action the script
// keeps always has a word.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Words of one action; a single-quoted word may hold spaces and semicolons.
std::vector<Word> SplitWords(std::string_view action, std::string_view whole) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < action.size()) {
    if (IsBlank(action[i])) {
      ++i;
    } else if (action[i] == '\'') {
      // The quote runs to the next apostrophe, with no escape for one inside. The word ends there
      // even without a blank after it: 'a b'c gives the two words a b and c.
      const std::size_t close = action.find('\'', i + 1);
      if (close == std::string_view::npos)
        throw ActionScriptError("unclosed quote in action '" + std::string(whole) + "'");
      words.push_back({std::string(action.substr(i + 1, close - i - 1)), true});
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < action.size() && !IsBlank(action[i])) ++i;
      words.push_back({std::string(action.substr(start, i - start)), false});
    }
  }
  return words;
}

// Accepts the text only when strtod consumes all of it: 2.5 passes, 2.5x does not. The empty text
// needs its own test because strtod stops at once on the terminator, which looks like a full read;
// isfinite rejects inf, nan and overflow such as 1e999.
bool Number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

UserAction ParseAction(std::string_view source) {
  const std::string written(source);
  const std::vector<Word> w = SplitWords(source, source);
  const auto fail = [&written](const std::string& why) -> ActionScriptError {
    return ActionScriptError("action '" + written + "': " + why);
  };
  if (w.empty()) throw fail("no action");
  UserAction a;
  a.source = written;
  const std::string& verb = w[0].text;
  const auto need = [&](std::size_t count, const char* form) {
    if (w.size() != count) throw fail(std::string("expected ") + form);
  };
  if (verb == "slide") {
    a.verb = UserAction::Verb::kSlide;
    if (w.size() == 3) {
      if (!Number(w[2].text, a.to)) throw fail("'" + w[2].text + "' is not a number");
    } else if (w.size() == 4) {
      // The first two dots split the range, so 1...5 reads as from 1 to .5. Without dots the ||
      // stops before substr is called with npos.
      const std::size_t dots = w[2].text.find("..");
      double steps = 0;
      if (dots == std::string::npos || !Number(w[2].text.substr(0, dots), a.from) ||
          !Number(w[2].text.substr(dots + 2), a.to)) {
        throw fail("expected a range A..B");
      }
      // Rejects 0, 2.5 and 100001; the upper bound also keeps the cast to int in range.
      if (!Number(w[3].text, steps) || steps < 1 || steps > 100000 || steps != std::floor(steps)) {
        throw fail("the number of steps is a whole number from 1");
      }
      a.hasFrom = true;
      a.steps = static_cast<int>(steps);
    } else {
      throw fail("expected 'slide ID VALUE' or 'slide ID A..B STEPS'");
    }
    a.target = w[1].text;
  } else if (verb == "type") {
    if (w.size() < 3) throw fail("expected 'type ID TEXT'");
    a.verb = UserAction::Verb::kType;
    a.target = w[1].text;
    for (std::size_t i = 2; i < w.size(); ++i) a.text += (i > 2 ? " " : "") + w[i].text;
  } else if (verb == "pick") {
    need(3, "'pick ID N' or 'pick ID 'text''");
    a.verb = UserAction::Verb::kPick;
    a.target = w[1].text;
    double n = 0;
    if (w[2].quoted) {
      a.text = w[2].text;
    } else if (Number(w[2].text, n) && n >= 0 && n == std::floor(n) && n < 1e6) {
      a.item = static_cast<int>(n);
    } else {
      throw fail("the item is a position from 0 or a quoted text");
    }
  } else if (verb == "click") {
    need(2, "'click ID'");
    a.verb = UserAction::Verb::kClick;
    a.target = w[1].text;
  } else if (verb == "key") {
    need(2, "'key enter' or 'key escape'");
    if (w[1].text != "enter" && w[1].text != "escape") throw fail("the key is enter or escape");
    a.verb = UserAction::Verb::kKey;
    a.target = w[1].text;
  } else if (verb == "snap") {
    need(2, "'snap FILE'");
    a.verb = UserAction::Verb::kSnap;
    a.target = w[1].text;
  } else {
    throw fail("unknown action '" + verb + "'");
  }
  return a;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches depth first, a node before its children, so the first match in that order wins when
// identifiers differ only in case.
UI_NodePtr FindIgnoringCase(const UI_NodePtr& node, std::string_view id) {
  if (SameLetters(node->GetIdentifier(), id)) return node;
  for (const UI_NodePtr& child : node->Children()) {
    if (UI_NodePtr found = FindIgnoringCase(child, id)) return found;
  }
  return nullptr;
}

void Identifiers(const UI_NodePtr& node, std::string& names) {
  if (!node->GetIdentifier().empty()) names += (names.empty() ? "" : ", ") + node->GetIdentifier();
  for (const UI_NodePtr& child : node->Children()) Identifiers(child, names);
}

// The control a person means: its identifier as the layout writes it, or in any other case, as people type
// "colorspace" for "ColorSpace".
UI_NodePtr FindControl(UI_Dialog& dialog, const std::string& id) {
  // The exact spelling goes first so that two controls whose identifiers differ only in case can
  // both be reached.
  if (UI_NodePtr exact = dialog.FindNode(id)) return exact;
  return FindIgnoringCase(UI_NodePtr(&dialog), id);
}

// A control of the dialog that a person can use now.
template <typename T>
T* Usable(UI_Dialog& dialog, const std::string& id, const char* kind) {
  // Each refusal is a std::runtime_error, which PerformNextAction turns into the failure text. The
  // pointer returned owns nothing: it holds only while the dialog keeps the node.
  UI_NodePtr node = FindControl(dialog, id);
  if (!node) {
    std::string names;
    Identifiers(UI_NodePtr(&dialog), names);
    throw std::runtime_error("no control '" + id + "' (the dialog's controls: " + names + ")");
  }
  auto typed = UI_NodeCast<T>(node);
  if (!typed) throw std::runtime_error("'" + id + "' is a " + UI_KindName(node->Kind()) + ", not a " + kind);
  if (!typed->IsVisible()) throw std::runtime_error("'" + id + "' is hidden");
  if (typed->IsDisabled()) throw std::runtime_error("'" + id + "' is disabled");
  return typed.get();
}

}  // namespace

std::vector<UserAction> ParseUserActions(std::string_view script) {
  std::vector<UserAction> actions;
  std::size_t start = 0;
  bool quoted = false;
  // Runs one step past the last character so that the final piece is parsed without a closing
  // semicolon: click OK; key enter gives two actions. Blank pieces are dropped.
  for (std::size_t i = 0; i <= script.size(); ++i) {
    const bool end = i == script.size();
    if (!end && script[i] == '\'') quoted = !quoted;
    if (end || (!quoted && (script[i] == ';' || script[i] == '\n'))) {
      std::string_view piece = script.substr(start, i - start);
      while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
      while (!piece.empty() && IsBlank(piece.back())) piece.remove_suffix(1);
      if (!piece.empty()) actions.push_back(ParseAction(piece));
      start = i + 1;
    }
  }
  return actions;
}

ScriptedUser::ScriptedUser(std::vector<UserAction> actions, SnapshotWriter writer)
    : mActions(std::move(actions)), mWriter(std::move(writer)) {}

// Returns true when an action was tried, even if it failed, and false when none is left or an
// earlier one failed. mNext advances only after success, so it stays on the failed action.
// Exceptions not derived from std::runtime_error pass through to the caller.
bool ScriptedUser::PerformNextAction(UI_Dialog& dialog) {
  if (!mFailure.empty() || mNext >= mActions.size()) return false;
  const UserAction& action = mActions[mNext];
  try {
    Perform(action, dialog);
  } catch (const std::runtime_error& error) {
    mFailure = "action '" + action.source + "': " + error.what();
    dialog.EndModal(kResponseCancel);
    return true;
  }
  ++mNext;
  return true;
}

void ScriptedUser::Perform(const UserAction& action, UI_Dialog& dialog) {
  switch (action.verb) {
    case UserAction::Verb::kSlide: {
      // Looked up first only to choose between the two kinds; a missing control falls through to
      // the slider branch, where Usable reports it.
      UI_NodePtr node = FindControl(dialog, action.target);
      if (node && node->Kind() == UI_Kind::kHotTextNumber) {
        // A number field is dragged like a slider; each step is an entry.
        auto* field = Usable<UI_HotTextNumber>(dialog, action.target, "number field");
        // Read once before the loop, since each UserType may change the field's value.
        const double from = action.hasFrom ? action.from : field->GetValue();
        for (int i = 1; i <= action.steps; ++i) {
          // From 0 to 1 in 4 steps this enters 0.25, 0.5, 0.75 and 1; the starting value itself is
          // not entered. A single step takes the target directly, free of rounding.
          const double v = action.steps == 1 ? action.to : from + (action.to - from) * i / action.steps;
          char text[64];
          std::snprintf(text, sizeof text, "%.17g", v);
          (void)field->UserType(text);
        }
        return;
      }
      auto* slider = Usable<UI_Slider>(dialog, action.target, "slider");
      (void)slider->UserDrag(action.hasFrom ? action.from : slider->GetValue(), action.to, action.steps);
      return;
    }
    case UserAction::Verb::kType:
      (void)Usable<UI_HotTextNumber>(dialog, action.target, "number field")->UserType(action.text);
      return;
    case UserAction::Verb::kPick: {
      auto* popup = Usable<UI_Popup>(dialog, action.target, "popup");
      int item = action.item;
      // A negative item means the action names its text, so the position is searched for now.
      if (item < 0) {
        item = popup->FindItem(BXT::MakeString(action.text));
        if (item < 0) throw std::runtime_error("'" + action.target + "' has no item '" + action.text + "'");
      }
      if (item >= popup->ItemCount()) {
        throw std::runtime_error("'" + action.target + "' has " + std::to_string(popup->ItemCount()) + " items");
      }
      if (popup->IsItemDisabled(item)) throw std::runtime_error("item " + std::to_string(item) + " is disabled");
      (void)popup->UserSelect(item);
      return;
    }
    case UserAction::Verb::kClick: (void)Usable<UI_Button>(dialog, action.target, "button")->UserClick(); return;
    case UserAction::Verb::kKey:
      if (action.target == "escape") {
        dialog.UserEscape();
        return;
      }
      if (UI_Button* button = dialog.DefaultButton()) {
        if (!button->IsVisible() || button->IsDisabled()) throw std::runtime_error("the default button is not usable");
        (void)button->UserClick();
      }
      return;
    case UserAction::Verb::kSnap:
      if (!mWriter) throw std::runtime_error("this host saves no pictures");
      mWriter(dialog.Snapshot(), std::filesystem::path(action.target));
      return;
  }
}

UiSession::UiSession(UI_ModalDriver* user) { UI_NodeManager::Get(true)->SetModalDriver(user); }

// The manager is reached through static calls, so sessions that overlap would share it and the
// first to end would destroy it for both.
UiSession::~UiSession() { UI_NodeManager::Destroy(); }

}  // namespace HostKit
