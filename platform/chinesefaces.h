#pragma once
// The Chinese faces the windows and the paper ask for, best first: the
// system's own UI faces on Windows (Windows 10 and 11 ship Microsoft YaHei,
// older systems SimHei), then the free ones Debian installs (which Wine also
// takes from its host). No toolkit include: the paper, which has no widgets,
// names them too.
#include <array>

namespace kousuan::platform {

inline constexpr std::array<const char*, 7> kChineseFaces{
    "Microsoft YaHei", "Microsoft YaHei UI", "SimHei", "DengXian", "SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
};

} // namespace kousuan::platform
