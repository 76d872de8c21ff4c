// The VST3 plug view: the instance's editor (the same panel the VST 2.4 module opens, 400 x 300,
// fixed size) shown in the window a VST3 host gives it.
//
// On Linux the editor has no thread or timer of its own: the view asks the host's IPlugFrame
// for its IRunLoop and registers there a timer of about 30 Hz and the editor's X connection,
// each running the editor's idle (what effEditIdle does in a VST 2.4 host). On Windows the
// editor's child window paints from the host's message loop, and a thread timer of the same
// rate (SetTimer, delivered by that loop) runs the idle.
//
// Threads: every call on the view, and everything it starts, is on the host's user-interface
// thread; the edits the panel makes reach the instance's audioMaster from there.
#pragma once

#include "travesty/view.h"

namespace front {
class Front;
}
namespace vst2 {
class AEffEditor;
}

// A new view with one reference (the caller's) on the editor of `front`'s instance (its
// CTovek's AEffEditor), or null when there is none. The panel draws from that instance's
// runtime, so the front given is the one that processes (the component's, shared with the
// controller inside the module). The front must outlive the view; `owner`, when given, is
// referenced for the view's lifetime to help with that (the edit controller that made it,
// for instance).
v3_plugin_view** createVelmoraView(front::Front* front, v3_funknown** owner = nullptr);

// The same over any VST 2.4 style editor: what createVelmoraView builds on, and what a test
// uses with an instance of its own. Null when `editor` is null.
v3_plugin_view** createEditorView(vst2::AEffEditor* editor, v3_funknown** owner = nullptr);
