// The reference for member calls: a function that does nothing, compiled
// apart from its caller so that it cannot be inlined.
namespace bench {
void emptyFunction(void*, void*, void*, void*, void*) {}
}  // namespace bench
