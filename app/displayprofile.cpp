#include "app/displayprofile.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// No real display profile comes near this; a larger property is not one.
constexpr uint32_t kMaxProfileBytes = 32u << 20;

}  // namespace

TWindowPropertySource X11RootWindowProperties() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return {};
  xcb_connection_t* c = x11->connection();
  return [c](const char* Name) -> std::optional<QByteArray> {
    xcb_intern_atom_cookie_t ac = xcb_intern_atom(c, 1, uint16_t(std::strlen(Name)), Name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, ac, nullptr);
    if (!atom) return std::nullopt;
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    if (a == XCB_ATOM_NONE) return std::nullopt;
    // The first screen's root: the property of screen 0 has the plain name.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return std::nullopt;
    xcb_get_property_cookie_t pc = xcb_get_property(c, 0, screen->root, a, XCB_GET_PROPERTY_TYPE_ANY,
                                                    0, kMaxProfileBytes / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, pc, nullptr);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> value;
    if (reply->format == 8 && reply->type != XCB_ATOM_NONE)
      value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
  };
#else
  return {};
#endif
}

std::vector<uint8_t> ReadDisplayProfile(const TWindowPropertySource& Source) {
  if (!Source) return {};
  const std::optional<QByteArray> value = Source("_ICC_PROFILE");
  // An ICC header is 128 bytes and carries the signature "acsp" at 36
  // (ICC.1, 7.2); anything else left in the property is not a profile.
  if (!value || value->size() < 132 || value->mid(36, 4) != "acsp") return {};
  return std::vector<uint8_t>(value->begin(), value->end());
}
