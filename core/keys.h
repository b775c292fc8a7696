#pragma once
// Virtual-key codes the game answers to. The platform layer maps each
// physical key-down to one of these by the key itself, not by its character.

namespace kousuan::vk {

inline constexpr int Return = 13;   // Enter, main or keypad
inline constexpr int Digit0 = 48;   // main row 0..9 are 48..57
inline constexpr int Digit9 = 57;
inline constexpr int Numpad0 = 96;  // keypad 0..9 (Num Lock on) are 96..105
inline constexpr int Numpad9 = 105;
inline constexpr int Subtract = 109; // keypad minus
inline constexpr int OemMinus = 189; // main-row minus
inline constexpr int None = 0;       // any key the game ignores

} // namespace kousuan::vk
