#pragma once
// Internal: makes sure Qt's font machinery can run. Text needs a QGuiApplication; programs
// create their own, and code that draws text without one (tests, the converters) gets a private
// one on first use.

// Creates the private application when no Qt application exists yet.
void EnsureGuiApplication();
// True when the running application is the private one made here.
bool IsPrivateGuiApplication();
