/*
 * Works out where the form's controls stand and in which order they are made. anchored_rect
 * applies one rule to each axis on its own. The overloads of scaled for a place and a size send
 * every number through the one for a length, so all round alike. creation_order joins the control
 * and caption tables by name.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kolvex::ui {
namespace {

// One axis of anchored_rect: the start and length along it.
std::pair<int, int> anchored_span(int start, int length, bool near, bool far, int designed,
                                  int current) {
  // Negative when the window is smaller than designed; a stretched length then stops at 0.
  int grown = current - designed;
  if (near && far)
    return {start, std::max(0, length + grown)};
  if (far)
    return {start + grown, length};
  if (near)
    return {start, length};
  // Neither edge: the centre keeps its share of the window.
  int centre = designed > 0 ? (2 * start + length) * current / (2 * designed) : start;
  // Start 8 and length 100 in a window of 400 have their centre at 58; at 800 it moves to 116, so
  // the start becomes 66.
  return {centre - length / 2, length};
}

} // namespace

Rect anchored_rect(Rect designed, unsigned anchors, Size designed_client, Size client) {
  auto [left, width] = anchored_span(designed.left, designed.width, anchors & akLeft,
                                     anchors & akRight, designed_client.width, client.width);
  auto [top, height] = anchored_span(designed.top, designed.height, anchors & akTop,
                                     anchors & akBottom, designed_client.height, client.height);
  return {left, top, width, height};
}

int scaled(int length, int dpi) {
  long long product = static_cast<long long>(length) * dpi;
  // Division truncates towards zero: half a unit further out rounds halves away from it.
  long long half = product < 0 ? -designed_dpi / 2 : designed_dpi / 2;
  // For (25, 144): 3600 + 48 = 3648, and 3648 / 96 = 38. For (-3, 144): -432 - 48 = -480, which
  // gives -5.
  return static_cast<int>((product + half) / designed_dpi);
}

Rect scaled(Rect designed, int dpi) {
  return {scaled(designed.left, dpi), scaled(designed.top, dpi), scaled(designed.width, dpi),
          scaled(designed.height, dpi)};
}

Size scaled(Size designed, int dpi) {
  return {scaled(designed.width, dpi), scaled(designed.height, dpi)};
}

const Control &form_control(std::string_view name) {
  auto found = std::find_if(form_controls.begin(), form_controls.end(),
                            [name](const Control &c) { return c.name == name; });
  if (found == form_controls.end())
    throw std::logic_error("no control " + std::string(name));
  return *found;
}

std::string_view caption_of(std::string_view control) {
  for (const Caption &caption : control_captions)
    if (caption.control == control)
      return caption.label;
  return {};
}

std::array<size_t, form_controls.size()> creation_order() {
  auto index_of = [](std::string_view name) {
    // Works because form_control returns a reference into the table itself; a copy's address would
    // give no index.
    return static_cast<size_t>(&form_control(name) - form_controls.data());
  };
  std::vector<size_t> focusable;
  for (size_t i = 0; i < form_controls.size(); ++i)
    if (form_controls[i].tab_order >= 0)
      focusable.push_back(i);
  std::sort(focusable.begin(), focusable.end(), [](size_t a, size_t b) {
    return form_controls[a].tab_order < form_controls[b].tab_order;
  });
  std::array<size_t, form_controls.size()> order{};
  std::vector<bool> placed(form_controls.size());
  size_t next = 0;
  auto place = [&](size_t i) {
    order[next++] = i;
    placed[i] = true;
  };
  // With the present tables the order is 3, 4, 5, 6, 7, 0, 1, 2, and the loop below adds 8, the
  // label that names nothing.
  for (size_t i : focusable) {
    // A label may name one control only: placed twice, it would push `next` past the end of
    // `order`.
    if (std::string_view label = caption_of(form_controls[i].name); !label.empty())
      place(index_of(label));
    place(i);
  }
  for (size_t i = 0; i < form_controls.size(); ++i)
    if (!placed[i])
      place(i);
  return order;
}

} // namespace kolvex::ui
