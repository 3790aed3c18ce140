#include "ui/form.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kolvex::ui {
namespace {

// One axis of anchored_rect: the start and length along it.
std::pair<int, int> anchored_span(int start, int length, bool near, bool far, int designed,
                                  int current) {
  int grown = current - designed;
  if (near && far)
    return {start, std::max(0, length + grown)};
  if (far)
    return {start + grown, length};
  if (near)
    return {start, length};
  // Neither edge: the centre keeps its share of the window.
  int centre = designed > 0 ? (2 * start + length) * current / (2 * designed) : start;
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

const Control &form_control(std::string_view name) {
  auto found = std::find_if(form_controls.begin(), form_controls.end(),
                            [name](const Control &c) { return c.name == name; });
  if (found == form_controls.end())
    throw std::logic_error("no control " + std::string(name));
  return *found;
}

} // namespace kolvex::ui
