// The module's callback table: the adapter's, with process entries made for the one effect
// class the module creates, so the two-channel loop runs the effect's own frame loop.
#include "effect/quenra_effect.h"
#include "entry.h"
#include "process.h"

const TTovekCallbacks& effectCallbacks() {
    static const TTovekCallbacks table = [] {
        TTovekCallbacks t = tovekCallbacks();
        t.processReplacing = processReplacingWith<TQuenraEffect>;
        t.processDoubleReplacing = processDoubleReplacingWith<TQuenraEffect>;
        return t;
    }();
    return table;
}
