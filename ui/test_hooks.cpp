// The test seams' storage; both are empty in the program.
#include "ui/test_hooks.h"

#include <utility>

namespace tovik {

namespace {

ErrorBoxSink g_sink;
DialogRunner g_runner;

} // namespace

ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink)
{
    std::swap(g_sink, sink);
    return sink;
}

const ErrorBoxSink& CurrentErrorBoxSink()
{
    return g_sink;
}

DialogRunner SetDialogRunner(DialogRunner runner)
{
    std::swap(g_runner, runner);
    return runner;
}

const DialogRunner& CurrentDialogRunner()
{
    return g_runner;
}

} // namespace tovik
