#pragma once

// The program's X request helpers (X11Display, X11WindowState) use the toolkit's own X connection
// instead of opening a second one: one connection and its buffers fewer at rest. Does nothing off X.
// Called once the application object exists, before the first request.
void shareToolkitXConnection();
