/*
 * Walks class records and their member tables, rewriting each visited flags word with its own
 * value, then passes each record to a callback.
 */
#include "baseline.h"

namespace bench {
namespace {

template <class Row>
void visit(Row* table, int64_t count) {
  if (table == nullptr) return;
  for (int64_t i = 0; i < count; ++i) {
    volatile uint32_t& f = table[i].flags;
    f = f;
  }
}

}  // namespace

void BaselineStartUp(cocoa::ClassDefinition* const* records, int count,
                     RegisterFn registerClass) {
  // Read afresh for each call, so the compiler cannot assume the target and inline it.
  RegisterFn volatile call = registerClass;
  for (int i = 0; i < count; ++i) {
    cocoa::ClassDefinition* c = records[i];
    volatile uint32_t& f = c->flags;
    f = f;
    visit(c->methods, c->methodCount);
    visit(c->sharedMethods, c->sharedMethodCount);
    visit(c->properties, c->propertyCount);
    visit(c->sharedProperties, c->sharedPropertyCount);
    call(c);
  }
}

}  // namespace bench
