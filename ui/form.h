// The main window as designed: its controls, texts, places and anchors. Both
// front ends build their window from this description.
#pragma once

#include <array>
#include <string_view>

namespace kolvex::ui {

struct Size {
  int width, height;
  friend bool operator==(const Size &, const Size &) = default;
};

struct Rect {
  int left, top, width, height;
  friend bool operator==(const Rect &, const Rect &) = default;
};

/// The edges of a control that keep their distance to the same edges of the
/// window when it is resized.
enum Anchors : unsigned {
  akLeft = 1,
  akTop = 2,
  akRight = 4,
  akBottom = 8,
};

/// Where a control designed at `designed` in a client area of `designed_client`
/// stands in a client area of `client`. An anchored edge keeps its distance
/// to the window's edge; with both edges of a side anchored the control
/// stretches; with neither, it keeps its centre's share of the window.
///   ({8,8,441,25}, akLeft|akTop|akRight, {457,496}, {577,576}) => {8,8,561,25}
///   ({288,480,165,13}, akRight|akBottom, {457,496}, {577,576}) => {408,560,165,13}
Rect anchored_rect(Rect designed, unsigned anchors, Size designed_client, Size client);

/// The dots per inch that the form's pixels are designed at.
inline constexpr int designed_dpi = 96;

/// A length in designed pixels at `dpi` dots per inch, rounded half away from
/// zero as Windows' MulDiv rounds, so that both front ends agree to the pixel.
///   (457, 144) => 686   (25, 144) => 38   (-3, 144) => -5
int scaled(int length, int dpi);
/// Each of the place and size scaled on its own: a control keeps its designed
/// size at any place.
///   ({8,8,441,25}, 144) => {12,12,662,38}
Rect scaled(Rect designed, int dpi);
///   ({457,496}, 144) => {686,744}
Size scaled(Size designed, int dpi);

enum class Kind { button, label, list, memo, edit };

struct Control {
  std::string_view name;
  Kind kind;
  Rect rect;
  unsigned anchors;
  int tab_order;         // -1: takes no focus
  std::string_view text; // UTF-8
};

inline constexpr std::string_view application_title = "Kolvex";
inline constexpr std::string_view form_caption = "Kolvex";
inline constexpr Size designed_client_size{457, 496};
/// The smallest client area the window may be given, at 96 DPI: no control
/// lies over another, the credit line stays whole inside the window, and the
/// memo, 73 pixels high there, shows at least three lines.
inline constexpr Size minimum_client_size{240, 360};
inline constexpr std::string_view font_family = "MS Sans Serif";
inline constexpr int font_points = 8;

inline constexpr std::string_view credit_text = "Wykonanie: zespół Kolvex";
inline constexpr std::string_view progress_text = "Generowanie plików .inc…";
/// The progress window's text while folders are searched for models.
inline constexpr std::string_view search_text = "Wyszukiwanie modeli…";
/// What the progress window says while a list file is read.
inline constexpr std::string_view reading_text = "Wczytywanie listy plików…";
inline constexpr std::string_view cancel_text = "Anuluj";
/// The progress window's button once the run is over.
inline constexpr std::string_view close_text = "Zamknij";

/// The open-file dialog's filters, description and pattern; the first is
/// selected at start. "*" matches every name in dialogs where "*.*" would
/// hide names without a dot.
struct Filter {
  std::string_view description, pattern;
};
inline constexpr std::array<Filter, 2> dialog_filters{
    {{"T3D", "*.t3d"}, {"Wszystkie pliki", "*.*"}}};

/// The controls top to bottom; the memo comes first in the tab order.
inline constexpr std::array<Control, 9> form_controls{{
    {"Button2", Kind::button, {8, 8, 441, 25}, akLeft | akTop | akRight, 3, "Wybierz modele"},
    {"Label4", Kind::label, {8, 40, 58, 13}, akLeft | akTop, -1, "Lista plików:"},
    {"Lista", Kind::list, {8, 56, 441, 97}, akLeft | akTop | akRight, 4, ""},
    {"Label1", Kind::label, {8, 176, 66, 13}, akLeft | akTop, -1, "Szablon pliku:"},
    {"Zawartosc", Kind::memo, {8, 192, 441, 209}, akLeft | akTop | akRight | akBottom, 0, ""},
    {"Label2", Kind::label, {8, 408, 99, 13}, akLeft | akBottom, -1, "Szablon nazwy pliku:"},
    {"Edit1", Kind::edit, {8, 424, 441, 21}, akLeft | akRight | akBottom, 1, "[NAZWA_PLIKU].inc"},
    {"Button1",
     Kind::button,
     {8, 448, 441, 25},
     akLeft | akRight | akBottom,
     2,
     "Generuj pliki .inc"},
    {"Label3", Kind::label, {288, 480, 165, 13}, akRight | akBottom, -1, credit_text},
}};

/// The labels that name a control for screen readers: each label, then the
/// control it names.
struct Caption {
  std::string_view label, control;
};
inline constexpr std::array<Caption, 3> control_captions{{
    {"Label4", "Lista"},
    {"Label1", "Zawartosc"},
    {"Label2", "Edit1"},
}};

/// The control of that name in form_controls.
const Control &form_control(std::string_view name);

/// The label that names a control, or "" when none does.
std::string_view caption_of(std::string_view control);

/// The order in which to make the controls where the order both moves the
/// focus and names controls (Windows): those that take the focus in their tab
/// order, each right after the label that names it, then the other labels.
/// Indexes into form_controls.
std::array<size_t, form_controls.size()> creation_order();

} // namespace kolvex::ui
