#pragma once
// Window layouts as data: what the forms are built from, in both back-ends.

namespace plat {

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Options of a control in its layout; combined with |.
enum ControlFlags : unsigned {
  kNoFlags = 0,
  kWordWrap = 1u << 0,     // label: wraps inside its fixed size
  kAutoSize = 1u << 1,     // label: sized to its text
  kCentered = 1u << 2,     // label: text centred
  kBold = 1u << 3,         // label: bold font
  kSmooth = 1u << 4,       // progress bar: smooth, not in blocks
  kTransparent = 1u << 5,  // picture: the bitmap's background shows the parent
  kAlignClient = 1u << 6,  // page control: fills the client area of its form
};

struct ControlLayout {
  const char* name;
  Bounds bounds;
  const char* text = "";  // the layout's own text (fixed, or a placeholder that start-up replaces)
  unsigned flags = kNoFlags;
  int resource = 0;       // picture: bitmap resource id
};

struct FontLayout {
  const char* face;
  int height;  // in pixels, negative = character height (-11 is 8 pt at 96 dpi)
  bool bold = false;
};

enum class FormStyle {
  Sizeable,  // sizeable border, system menu only (no minimise, no maximise)
  Dialog,    // dialog border, no title-bar buttons at all
};

enum class FormPosition {
  Designed,          // at the layout's left/top, in screen coordinates
  ScreenCenter,      // centred on the screen
  OwnerFormCenter,   // centred over the owner the first time it comes on screen
};

struct FormLayout {
  const char* name;
  Bounds bounds;      // width/height are the outer size unless clientSize
  bool clientSize;    // true: width/height are the client area
  FormStyle style;
  FormPosition position;
  FontLayout font;
  const char* caption = "";
  int icon = 0;  // icon resource of the program shown on the title bar and taskbar; 0: none
};

}  // namespace plat
