// kolvex-xdnd-drop: drops files on a window through the X drag-and-drop
// protocol, as a file manager does, for the window tests.
//
//   kolvex-xdnd-drop TITLE FILE...
//
// Finds the top-level window titled TITLE that takes drops, drags the files
// (absolute paths) over its middle and drops them there. Exit status 0 when
// the window took the drop, 1 when it refused it or did not answer, 2 on a
// usage error.
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// xcb hands out replies and events allocated with malloc and leaves freeing them to the caller, so
// they need std::free instead of delete.
struct Free {
  void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// Set in main before any helper that talks to the X server is called.
xcb_connection_t *connection;

// A round trip to the server. The 0 asks it to create an atom that does not exist yet, so NONE
// comes back just when the request fails.
xcb_atom_t atom(const char *name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The value as raw bytes, whatever its type, and empty when the property is missing or the request
// fails. The limit of 1024 counts 32-bit units, so at most 4096 bytes are read.
std::string property(xcb_window_t window, xcb_atom_t name) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
      nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE)
    return {};
  return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Goes by the type, which is None for a missing property, so a property with an empty value counts
// as present; property() cannot tell these two apart.
bool has_property(xcb_window_t window, xcb_atom_t name) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
      nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// The first window under `parent`, two levels deep, with the title and the
// mark of a drop target.
xcb_window_t find_target(xcb_window_t parent, const std::string &title, int depth) {
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr));
  if (!tree)
    return XCB_NONE;
  // The array lies inside the reply, so `tree` must live as long as the loop.
  xcb_window_t *children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    xcb_window_t child = children[i];
    bool titled = property(child, atom("_NET_WM_NAME")) == title ||
                  property(child, XCB_ATOM_WM_NAME) == title;
    // A window with the title but without the mark is not the target, but the search still goes on
    // among its children.
    if (titled && has_property(child, atom("XdndAware")))
      return child;
    // `depth` is how many further levels may be entered; main starts with 2.
    if (depth > 0)
      if (xcb_window_t found = find_target(child, title, depth - 1))
        return found;
  }
  return XCB_NONE;
}

// Takes at most five values, all that a message of format 32 holds; missing ones stay zero. With
// an empty event mask the server delivers the event to the client that created the window. The
// flush is needed because xcb buffers requests.
void send(xcb_window_t to, xcb_atom_t type, std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = to;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  xcb_send_event(connection, 0, to, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char *>(&event));
  xcb_flush(connection);
}

std::string uri_list(int count, char **files) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += "file://";
    for (const char *c = files[i]; *c; ++c) {
      // isalnum is undefined for negative values, which a plain char may have for bytes from 0x80
      // up.
      unsigned char byte = static_cast<unsigned char>(*c);
      if (std::isalnum(byte) || std::strchr("/-_.~", byte)) {
        list += *c;
      } else {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        list += escaped;
      }
    }
    list += "\r\n";
  }
  return list;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: kolvex-xdnd-drop TITLE FILE...\n", stderr);
    return 2;
  }
  int screen_number = 0;
  connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    std::fputs("kolvex-xdnd-drop: no X display\n", stderr);
    return 1;
  }
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::string title = argv[1];
  const std::string data = uri_list(argc - 2, argv + 2);

  using Clock = std::chrono::steady_clock;
  // One deadline for both waits: finding the window and finishing the drop share the 20 seconds.
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
  xcb_window_t target = XCB_NONE;
  // The window may not be open yet, so the search repeats until it turns up or time runs out.
  while (!(target = find_target(screen->root, title, 2)) && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!target) {
    std::fprintf(stderr, "kolvex-xdnd-drop: no window \"%s\" takes drops\n", title.c_str());
    return 1;
  }

  // The source: a window of our own that owns the dragged data.
  xcb_window_t source = xcb_generate_id(connection);
  // Input-only and never mapped, so nothing shows on the screen; it owns the selection and
  // receives the target's answers.
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  const xcb_atom_t selection = atom("XdndSelection"), uri_type = atom("text/uri-list");
  // Must come before the first drag message, since the target asks the owner of this selection for
  // the files.
  xcb_set_selection_owner(connection, source, selection, XCB_CURRENT_TIME);

  // Over the middle of the window.
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr));
  // A window's geometry is relative to its parent, which may be a window manager's frame, while
  // XdndPosition needs root coordinates.
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, target, screen->root, 0, 0), nullptr));
  const uint32_t x = static_cast<uint32_t>(origin->dst_x + geometry->width / 2);
  const uint32_t y = static_cast<uint32_t>(origin->dst_y + geometry->height / 2);

  const uint32_t version = 5;
  // The protocol version goes in the top byte. The lowest bit stays 0, which says that the types
  // offered fit in the message itself: here just one.
  send(target, atom("XdndEnter"), {source, version << 24, uri_type, 0, 0});
  // x takes the upper 16 bits and y the lower: (300, 200) becomes 0x012C00C8.
  send(target, atom("XdndPosition"),
       {source, 0, (x << 16) | y, XCB_CURRENT_TIME, atom("XdndActionCopy")});

  const xcb_atom_t status = atom("XdndStatus"), finished = atom("XdndFinished");
  bool dropped = false;
  while (Clock::now() < give_up) {
    std::unique_ptr<xcb_generic_event_t, Free> event(xcb_poll_for_event(connection));
    if (!event) {
      if (xcb_connection_has_error(connection))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // The top bit marks events that a client sent, as the target's messages are, so it is masked
    // off before comparing.
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: {
      // The target asks for the files: the URI list, whatever type it names.
      auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event.get());
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      // A requestor may name no property; by X convention the target atom then serves as one.
      notify.property = request->property ? request->property : request->target;
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, notify.property,
                          request->target, 8, static_cast<uint32_t>(data.size()), data.data());
      // Sent after the property is written, because the requestor reads it once notified.
      xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char *>(&notify));
      xcb_flush(connection);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      auto *message = reinterpret_cast<xcb_client_message_event_t *>(event.get());
      // A target may send its status more than once; `dropped` keeps the drop from being sent
      // again.
      if (message->type == status && !dropped) {
        // Bit 0 tells whether the target would accept a drop at this point.
        if (!(message->data.data32[1] & 1)) {
          std::fputs("kolvex-xdnd-drop: the window refused the files\n", stderr);
          send(target, atom("XdndLeave"), {source, 0, 0, 0, 0});
          return 1;
        }
        send(target, atom("XdndDrop"), {source, 0, XCB_CURRENT_TIME, 0, 0});
        dropped = true;
      } else if (message->type == finished) {
        // Not before this message: the target may ask for the data until then, and disconnecting
        // destroys the source window and gives up the selection.
        xcb_disconnect(connection);
        return 0;
      }
      break;
    }
    }
  }
  // Reached when the deadline passes or the connection breaks.
  std::fputs("kolvex-xdnd-drop: the window did not finish the drop\n", stderr);
  return 1;
}
