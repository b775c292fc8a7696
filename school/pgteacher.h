#pragma once
// The teacher's client over libpq: the teacher's own login, verified TLS,
// and the class view's queries. Lives in the room module, never in the
// program, which reaches it through kousuan_open_teacher.
#include "school/teacher.h"

#include <memory>

namespace kousuan::school {

/// The client for `config`; it connects at connect() (or the first call).
std::unique_ptr<TeacherServer> makePgTeacher(const TeacherConfig& config);

} // namespace kousuan::school
