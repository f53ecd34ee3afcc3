// The calls the application hands down to the modules below it at start-up:
// the log's service port, the thread manager's wait and error screens, the
// status bar's link and management sources, the configuration's own
// follow-ups (status bar, link reload, backlight) and the cash register's
// replies while a screen waits, and the printer closed at power-off.
#pragma once

// Hands every table over; safe to call again (tests call it per test).
void zel_init_lower_calls();
