#pragma once
// The sim back-end's state behind each control.
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/sim/world.h"

namespace plat {

struct Control::Impl {
  Control* self = nullptr;
  Control* parent = nullptr;
  ControlKind kind = ControlKind::Label;
  std::string name;
  std::string text;
  bool enabled = true;        // as the program set it
  bool windowEnabled = true;  // as the system has it: a modal window disables its owner itself
  bool visible = true;
  Bounds bounds;
  unsigned flags = 0;
  int resource = 0;
  int tabOrder = -1;  // -1: the order of creation

  // progress bar
  int min = 0, max = 100, position = 0;
  // animation
  bool active = false;
  bool playing = false;  // active and on screen: the control draws its frames
  AnimationClip clip{};
  bool clipOpen = false;
  // page control and its pages
  std::vector<TabSheet*> pages;
  TabSheet* activePage = nullptr;
  bool tabVisible = true;
  // form
  Form* owner = nullptr;
  Form* parentForm = nullptr;  // SetParent: a child window of that form
  Form* ownerWindow = nullptr;  // SetParentWindow
  bool handle = false;
  bool showing = false;
  bool inModal = false;
  bool closed = false;
  bool everOnScreen = false;
  std::string sessionEndReason;
};

struct Timer::Impl {
  bool enabled = false;
  unsigned interval = 1000;
  int timesEnabled = 0;  // how often it was switched on
};

namespace sim {
inline World& world() { return World::Get(); }
void UpdateShowing(Form& form);  // re-evaluates whether a form and its child forms are on screen
// Plays each active clip of the form while the form is on screen, and stops
// the others.
void UpdateClips(Form& form);
void Activate(Form& form);
// The active window (a form, or a box) goes: activation passes to its owner
// when that can take it, else to another window (World's rule).
void PassActivation(Form* owner);
std::string VisibleTabs(const PageControl& pages);
}  // namespace sim

}  // namespace plat
