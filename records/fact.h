#pragma once
// Records count in the core's drill facts.
#include "core/fact.h"

namespace kousuan::records {

using kousuan::Fact;
using kousuan::kFactCodes;
using kousuan::kOperandRange;
using kousuan::parseFact;

} // namespace kousuan::records
