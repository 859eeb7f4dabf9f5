// Without XDG_RUNTIME_DIR (a session started without a login, a container, a service), SDL's try
// of its Wayland driver makes libwayland print "error: XDG_RUNTIME_DIR is invalid or not set in
// the environment." before SDL goes on to another driver. That line says nothing about the
// movie; the player says in its own words what it shows pictures on.
#pragma once

// Call around SDL's video start: Begin drops libwayland's log lines while the runtime folder is
// unusable (nothing changes otherwise, or when libwayland is not installed); End lets them
// through to standard error again, as libwayland prints them. Any thread.
void VvBeginQuietWaylandStart();
void VvEndQuietWaylandStart();
