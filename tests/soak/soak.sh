#!/usr/bin/env bash
# Soak test of the real program in a real X server (Xvfb, no window manager).
#
#   tests/soak/soak.sh <path-to-kousuan> [minutes]      (default 10 minutes)
#
# For the given time it sends what a restless pupil would: bursts of random
# keys (main row and keypad digits, both minus keys, Enter, letters, Shift,
# Alt and Ctrl combinations), typed answers, clicks on "出题", "阅卷" and
# "轻松一课", valid, empty, huge, negative, hexadecimal and non-numeric texts
# in the three setting fields, and close requests to the game window
# (WM_DELETE_WINDOW, as a window manager's close button sends; `xdotool
# windowclose` would destroy the window instead) followed by a new game.
# Every modal box is answered with Return (Escape, then a click on OK, when
# Return does not close it; such boxes are counted). The worksheet is raised
# before it is clicked, as a window manager raises a clicked window. When a
# bad setting brings an error box back at every tick of a running game, it
# mends the settings between two boxes, as a pupil would try to.
#
# It passes when, at the end,
#   - the program is still running and the worksheet still deals: a click on
#     "出题" changes the problems shown, and a bad count setting still brings
#     up an error box that can be closed;
#   - no more than one error box was ever open at once (every window titled
#     "kousuan" is looked at after every event; an error box has the stop
#     icon and so is higher than the end-of-game box, which has none);
#   - every box closed when answered, and no run of recurring error boxes
#     outlasted two minutes of mending (the pupil would be trapped);
#   - the resident memory grew by less than 2 MB (2048 kB) from the end of
#     the first minute to the end of the run.
# It prints a summary; the folder it names keeps the event log (events.log:
# milliseconds since the start, what was sent), the program's output and
# screenshots (the first boxes, the first time two boxes were open, the end).
#
# Environment: SOAK_SEED (default from the clock: the same seed sends the
# same actions, whose effects still depend on timing), SOAK_OUT (log folder,
# default a new /tmp/kousuan-soak.XXXXXX; `make soak` gives it a new folder
# in the build folder). Logs are kept out of the source tree. It runs under its own Xvfb, which
# tests/xsession.py with-x starts on a display the server picks.
# Needs Xvfb, xdotool, xwininfo (x11-utils), import (imagemagick) and
# python3 (tests/xsession.py close, with libX11 through ctypes).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
xsession=$here/../xsession.py
if [ -z "${KOUSUAN_WITH_X:-}" ]; then
  exec python3 "$xsession" with-x --screen 1024x768x24 -- bash "$0" "$@"
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <path-to-kousuan> [minutes]" >&2
  exit 2
fi
program=$(readlink -f "$1")
minutes=${2:-10}
[ -x "$program" ] || { echo "soak: $1 is not an executable" >&2; exit 2; }
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "soak: minutes must be a whole number >= 1" >&2; exit 2; }
python=$(command -v /usr/bin/python3 || command -v python3)
for tool in Xvfb xdotool xwininfo import "$python"; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing" >&2; exit 2; }
done

seed=${SOAK_SEED:-$(( $(date +%s%N) / 1000 % 32768 ))}
out=${SOAK_OUT:-$(mktemp -d /tmp/kousuan-soak.XXXXXX)}
mkdir -p "$out/screens"
events_log="$out/events.log"
: >"$events_log"
RANDOM=$seed

log() { printf '%s\n' "$*" | tee -a "$out/soak.log"; }
now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }

# --- X server and program ---------------------------------------------------
program_pid=""
runtime_dir=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$runtime_dir" ] && rm -rf "$runtime_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
display=$DISPLAY

runtime_dir=$(mktemp -d /tmp/kousuan-soak-xdg.XXXXXX)
XDG_RUNTIME_DIR=$runtime_dir QT_QPA_PLATFORM=xcb "$program" >"$out/program.log" 2>&1 &
program_pid=$!

worksheet=""
for _ in $(seq 100); do
  worksheet=$(xdotool search --onlyvisible --name '^小学整数加减练习$' 2>/dev/null | head -n1)
  [ -n "$worksheet" ] && break
  sleep 0.1
done
[ -n "$worksheet" ] || { echo "soak: the worksheet window did not appear" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$worksheet")" # X Y WIDTH HEIGHT
ws_x=$X
ws_y=$Y

# --- observations -----------------------------------------------------------
events=0
boxes_seen=0
error_boxes_seen=0
message_boxes_seen=0
max_boxes=0
max_error_boxes=0
return_refused=0 # boxes Return did not close (Escape or a click did)
storms=0         # runs of error boxes that came back at every tick
trapped=no       # a storm the mended settings could not end
longest_storm=0  # seconds
stuck_boxes=0    # boxes nothing closed
declare -A box_kind=()
rss_first=""
rss_last=""
failed=()

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null; }
alive() { kill -0 "$program_pid" 2>/dev/null; }
# record [-n COUNT] WHAT: COUNT input events (default 1) were just sent
record() {
  local n=1
  [ "$1" = -n ] && { n=$2; shift 2; }
  events=$((events + n))
  local t
  t=$(now_ms)
  printf '%s %s\n' "$((t - start_ms))" "$*" >>"$events_log"
  minute_mark "$t"
}

# At each full minute: the resident memory, and a line of progress.
minute=1
rss_by_minute=()
minute_mark() {
  [ "$1" -lt $((start_ms + minute * 60000)) ] && return
  local rss
  rss=$(rss_kb)
  rss_by_minute+=("$rss")
  [ "$minute" -eq 1 ] && rss_first=$rss
  log "minute $minute: events $events, boxes seen $boxes_seen, RSS $rss kB"
  minute=$((minute + 1))
}
rand() { echo $((RANDOM % $1)); }
pick() { local -n list=$1; echo "${list[RANDOM % ${#list[@]}]}"; }

boxes() { xdotool search --onlyvisible --name '^kousuan$' 2>/dev/null; }
box_gone() { boxes | grep -qx "$1" || echo gone; }
# wait_until MS COMMAND...: polls until COMMAND prints something, for MS
# milliseconds at most; status 1 when the time ran out.
wait_until() {
  local until_ms=$(( $(now_ms) + $1 ))
  shift
  until [ -n "$("$@")" ]; do
    [ "$(now_ms)" -ge "$until_ms" ] && return 1
    sleep 0.05
  done
}

# An error box shows the stop icon (32 px and more with its margins) beside
# one line of text: 84 px high here. The end-of-game box shows one line of
# text and no icon: 73 px. So a box 80 px high or more is an error box. The
# screenshots taken whenever two boxes are open show which was which.
classify_box() {
  local id=$1 geometry kind=message
  [ -n "${box_kind[$id]:-}" ] && return
  local X="" Y="" WIDTH="" HEIGHT=""
  eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
  if [ -z "$HEIGHT" ]; then
    box_kind[$id]=gone
    return
  fi
  geometry=${WIDTH}x$HEIGHT
  [ "$HEIGHT" -ge 80 ] && kind=error
  # the first boxes are kept as pictures, to read what they said
  [ $boxes_seen -lt 40 ] && sleep 0.05 && import -window root -crop "$geometry+$X+$Y" +repage \
    "$out/screens/box-$((boxes_seen + 1))-$kind.png" 2>/dev/null
  box_kind[$id]=$kind
  if [ $kind = error ]; then
    error_boxes_seen=$((error_boxes_seen + 1))
  else
    message_boxes_seen=$((message_boxes_seen + 1))
  fi
  boxes_seen=$((boxes_seen + 1))
  echo "$(( $(now_ms) - start_ms )) box $id $kind $geometry" >>"$events_log"
}

# Counts the open boxes by kind; remembers the largest numbers.
look_at_boxes() {
  local list id n=0 errors=0
  list=$(boxes)
  for id in $list; do
    classify_box "$id"
    n=$((n + 1))
    [ "${box_kind[$id]}" = error ] && errors=$((errors + 1))
  done
  [ $n -gt $max_boxes ] && max_boxes=$n
  if [ $errors -gt $max_error_boxes ]; then
    max_error_boxes=$errors
  fi
  if [ $errors -gt 1 ]; then
    import -window root "$out/screens/two-error-boxes-$events.png" 2>/dev/null
    failed+=("$errors error boxes open at once after event $events")
  fi
  if [ $n -gt 1 ] && [ ! -e "$out/screens/first-two-boxes.png" ]; then
    import -window root "$out/screens/first-two-boxes.png" 2>/dev/null
  fi
  open_boxes=$n
}

# Answers every open box, the newest (the modal one on top) first: Return,
# then Escape, then a click on its OK button. X hands out a client's window
# ids in increasing order, so the newest box has the largest id.
#
# A setting that does not convert, read at every tick of a running game,
# brings a new error box up within a tick of the last one closing: a storm.
# A pupil would try to mend the settings and start again in the moment
# between two boxes; once six boxes came each within 2.5 s of the one before,
# so does this script, after every box, until the boxes stop. A storm that
# outlasts two minutes fails the run.
last_close_ms=0
streak=0
storm_start=""
note_box_closed() {
  local t
  t=$(now_ms)
  if [ $((t - last_close_ms)) -lt 2500 ]; then streak=$((streak + 1)); else streak=1; fi
  last_close_ms=$t
}
storm_check() { # called when no box is open
  if [ -n "$storm_start" ] && [ $(( $(now_ms) - last_close_ms )) -ge 2500 ]; then
    local lasted=$(( (last_close_ms - storm_start) / 1000 ))
    [ $lasted -gt $longest_storm ] && longest_storm=$lasted
    record -n 0 "storm over after ${lasted}s"
    storm_start=""
  fi
}

answer_boxes() {
  local round=0 id method closed
  look_at_boxes
  while [ "$open_boxes" -gt 0 ]; do
    if [ $round -ge 9 ]; then
      stuck_boxes=$((stuck_boxes + 1))
      import -window root "$out/screens/stuck-box-$events.png" 2>/dev/null
      failed+=("boxes $(boxes | tr '\n' ' ')could not be closed (event $events)")
      break
    fi
    if [ -n "$storm_start" ] && [ $(( $(now_ms) - storm_start )) -gt 120000 ]; then
      import -window root "$out/screens/endless-storm-$events.png" 2>/dev/null
      failed+=("error boxes kept coming back for two minutes despite mended settings (event $events): the pupil is trapped")
      trapped=yes
      storm_start=""
      break
    fi
    if [ "$trapped" = yes ] || [ "$(now_ms)" -ge $((end_ms + 60000)) ]; then
      failed+=("boxes still open a minute after the end of the run")
      break
    fi
    if [ $round -lt 2 ]; then method=Return; elif [ $round -lt 5 ]; then method=Escape; else method=click; fi
    closed=""
    for id in $(boxes | sort -rn); do
      if [ $method = Return ] && [ -n "$storm_start" ]; then
        mend_settings "$id"
      elif [ $method = click ]; then
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 18)) click 1 2>/dev/null
      else
        xdotool windowfocus "$id" key "$method" 2>/dev/null
      fi
      [ $method = Return ] && [ -n "$storm_start" ] || record "answer box $id $method"
      if wait_until 1000 box_gone "$id"; then
        closed=$id
        [ $method = Return ] || return_refused=$((return_refused + 1))
        break
      fi
    done
    if [ -n "$closed" ]; then
      round=0
      note_box_closed
      if [ $streak -ge 6 ]; then
        if [ -z "$storm_start" ]; then
          storm_start=$last_close_ms
          storms=$((storms + 1))
          record -n 0 "storm of error boxes: mending the settings"
        fi
        [ -z "$(boxes)" ] && mend_settings
      fi
    else
      round=$((round + 1))
    fi
    look_at_boxes
  done
  storm_check
}

# --- actions ----------------------------------------------------------------
# Worksheet client rectangles: x y w h
button_deal=(126 524 75 25)
button_grade=(278 524 75 25)
button_game=(507 604 75 25)
field_speed=(507 523 121 21)
field_count=(507 550 121 21)
field_time=(507 577 121 21)

click_worksheet() { # x y w h [more xdotool commands]: a random point inside, worksheet raised first
  local px=$((ws_x + $1 + 3 + RANDOM % ($3 - 6))) py=$((ws_y + $2 + 3 + RANDOM % ($4 - 6)))
  shift 4
  xdotool windowraise "$worksheet" mousemove "$px" "$py" click 1 "$@" 2>/dev/null
}

set_field() { # name text
  local -n rect=field_$1
  if [ -n "$2" ]; then
    click_worksheet "${rect[@]}" key ctrl+a BackSpace type --delay 4 -- "$2"
  else
    click_worksheet "${rect[@]}" key ctrl+a BackSpace
  fi
  record -n $((3 + ${#2})) "set $1 '$2'"
}

# Valid settings and a new game, as fast as the keys go: one xdotool run,
# so that it fits between two boxes. Given a box, its closing Return leads.
mend_settings() {
  local lead=() point
  [ -n "${1:-}" ] && lead=(windowfocus "$1" key Return)
  point() { local -n r=$1; echo "$((ws_x + r[0] + r[2] / 2)) $((ws_y + r[1] + r[3] / 2))"; }
  # shellcheck disable=SC2046
  xdotool "${lead[@]}" windowraise "$worksheet" \
    mousemove $(point field_count) click 1 key --delay 1 ctrl+a BackSpace 3 \
    mousemove $(point field_time) click 1 key --delay 1 ctrl+a BackSpace 6 0 \
    mousemove $(point field_speed) click 1 key --delay 1 ctrl+a BackSpace 3 0 0 \
    mousemove $(point button_game) click 1 2>/dev/null
  record -n $(( ${#lead[@]} ? 16 : 15 )) "mend: count 3, time 60, speed 300, 轻松一课"
}

speed_texts=(300 300 100 50 20 1000 1 0 "" 99999999999 4294967295 -300 -1 '$12C' 0x64 abc "3 00" " 300" 2147483647)
count_texts=(3 3 3 10 9 1 0 11 "" 99999999999 2147483648 -5 '$A' 0x3 abc "1a" " 3" "+3")
time_texts=(60 5 3 2 1 1 10 0 "" 99999999999 -1 -2147483648 '$5' 0x2 abc "2 " " 4")
plain_keys=(0 1 2 3 4 5 6 7 8 9 minus Return KP_0 KP_1 KP_2 KP_3 KP_4 KP_5 KP_6 KP_7 KP_8 KP_9
            KP_Subtract KP_Enter a b c q x z space BackSpace Tab Escape Delete Left Right Num_Lock)
mod_keys=(shift+1 shift+2 shift+5 shift+0 shift+minus shift+Return shift+a shift+KP_3
          alt+1 alt+5 alt+minus alt+Return alt+a alt+x alt+KP_2 ctrl+1 ctrl+a)

game_window() { xdotool search --onlyvisible --name '^Form2$' 2>/dev/null | head -n1; }
close_window() { "$python" "$xsession" close "$1"; } # WM_DELETE_WINDOW, as a window manager sends

act() {
  local r
  r=$(rand 100)
  if [ "$r" -lt 50 ]; then
    # a burst of one to six keys, some with Shift, Alt or Ctrl
    local keys=() k
    for _ in $(seq $((1 + RANDOM % 6))); do
      if [ "$(rand 5)" -eq 0 ]; then k=$(pick mod_keys); else k=$(pick plain_keys); fi
      keys+=("$k")
    done
    xdotool key "${keys[@]}" 2>/dev/null
    record -n ${#keys[@]} "key ${keys[*]}"
  elif [ "$r" -lt 62 ]; then
    # an answer, main row or keypad: sometimes right by chance
    local answer=$(( RANDOM % 58 - 19 )) keys=() c
    local pad=$(rand 2)
    for ((i = 0; i < ${#answer}; i++)); do
      c=${answer:i:1}
      if [ "$c" = - ]; then
        [ "$pad" -eq 1 ] && keys+=(KP_Subtract) || keys+=(minus)
      else
        [ "$pad" -eq 1 ] && keys+=("KP_$c") || keys+=("$c")
      fi
    done
    [ "$pad" -eq 1 ] && keys+=(KP_Enter) || keys+=(Return)
    xdotool key "${keys[@]}" 2>/dev/null
    record -n ${#keys[@]} "answer $answer Enter"
  elif [ "$r" -lt 67 ]; then
    click_worksheet "${button_deal[@]}"
    record "click 出题"
  elif [ "$r" -lt 72 ]; then
    click_worksheet "${button_grade[@]}"
    record "click 阅卷"
  elif [ "$r" -lt 80 ]; then
    click_worksheet "${button_game[@]}"
    record "click 轻松一课"
  elif [ "$r" -lt 94 ]; then
    if [ "$r" -lt 84 ]; then
      set_field speed "$(pick speed_texts)"
    elif [ "$r" -lt 89 ]; then
      set_field count "$(pick count_texts)"
    else
      set_field time "$(pick time_texts)"
    fi
    # mostly the pupil goes on elsewhere; else the next keys land in the field
    if [ "$(rand 10)" -lt 6 ]; then
      click_worksheet 167 42 57 22
      record "click Edit1"
    fi
  elif [ "$r" -lt 97 ]; then
    local game
    game=$(game_window)
    if [ -n "$game" ]; then
      close_window "$game"
      record "close Form2"
    fi
  else
    # type into a worksheet answer field: row 1..30
    local row=$(( RANDOM % 30 )) column line
    column=$((row / 10)); line=$((row % 10))
    local lefts=(167 415 687) tops=(42 89 135 180 226 272 318 363 409 455)
    local typed=$(( RANDOM % 40 ))
    click_worksheet "${lefts[column]}" "${tops[line]}" 57 22 type --delay 4 -- "$typed"
    record -n $((1 + ${#typed})) "answer row $((row + 1)): $typed"
  fi
}

# --- liveness checks at the end -----------------------------------------------
worksheet_problems_crop() { # the thirty problem captions, as a hash
  import -window root -crop "824x470+$ws_x+$((ws_y + 40))" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# Mends the settings until two countdown ticks (2.6 s, watched) bring no box.
calm_down() {
  for _ in 1 2 3; do
    mend_settings
    wait_until 2600 boxes # a box ends the watch at once
    look_at_boxes
    [ "$open_boxes" -eq 0 ] && break
    answer_boxes
  done
}

check_still_answers() {
  answer_boxes
  # From a calm state: valid settings and a game that raises nothing.
  calm_down
  local game
  game=$(game_window)
  [ -n "$game" ] && { close_window "$game"; record "close Form2"; }
  local tries=0
  while [ -n "$(game_window)" ] && [ $((++tries)) -lt 50 ]; do sleep 0.1; done
  answer_boxes
  xdotool windowraise "$worksheet"
  local before after changed=no
  for _ in 1 2 3; do
    before=$(worksheet_problems_crop)
    click_worksheet "${button_deal[@]}"
    record "click 出题 (liveness)"
    # The deal shows at once; a box in front of the worksheet is answered and the click tried again.
    for _ in $(seq 20); do
      after=$(worksheet_problems_crop)
      [ "$before" != "$after" ] && { changed=yes; break; }
      sleep 0.1
    done
    [ $changed = yes ] && break
    answer_boxes
    xdotool windowraise "$worksheet"
  done
  import -window root "$out/screens/final-deal.png" 2>/dev/null
  [ "$changed" = yes ] || failed+=("a click on 出题 no longer changes the worksheet")
  deal_changed=$changed

  # A bad count setting must still raise an error box that closes, and the
  # program must calm down once the setting is mended.
  set_field count abc
  click_worksheet "${button_game[@]}"
  record "click 轻松一课 (liveness, count abc)"
  local seen=""
  for _ in $(seq 20); do
    sleep 0.1
    look_at_boxes
    for id in $(boxes); do [ "${box_kind[$id]}" = error ] && seen=$id; done
    [ -n "$seen" ] && break
  done
  import -window root "$out/screens/final-error-box.png" 2>/dev/null
  answer_boxes
  calm_down
  if [ -z "$seen" ]; then
    failed+=("a bad count setting no longer brings up an error box")
  elif boxes | grep -qx "$seen"; then
    failed+=("the error box of the final check did not close")
  elif [ -n "$(boxes)" ]; then
    failed+=("boxes still come after the settings were mended")
  else
    error_box_check=yes
  fi
  game=$(game_window)
  [ -n "$game" ] && close_window "$game"
}

# --- run ----------------------------------------------------------------------
start_ms=$(now_ms)
end_ms=$((start_ms + minutes * 60000))
log "soak: $program for $minutes min on $display, seed $seed, logs in $out"

# Warm-up: every kind of window and box once, so that first-use allocations
# happen in the first minute and not in the measured part.
warm_up() {
  click_worksheet "${button_deal[@]}"; record "click 出题"
  click_worksheet "${button_grade[@]}"; record "click 阅卷"
  set_field time 2
  click_worksheet "${button_game[@]}"; record "click 轻松一课"
  wait_until 5000 game_window || record -n 0 "warm-up: no game window within 5 s"
  for a in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
    xdotool key $(echo "$a" | sed 's/./& /g') Return 2>/dev/null; record -n $((1 + ${#a})) "answer $a Enter"
  done
  wait_until 10000 boxes || record -n 0 "warm-up: no end-of-game box within 10 s"
  answer_boxes
  set_field count abc
  click_worksheet "${button_game[@]}"; record "click 轻松一课"
  wait_until 5000 boxes || record -n 0 "warm-up: no error box within 5 s"
  answer_boxes
  set_field count 3
  set_field time 60
  answer_boxes
}
warm_up

while :; do
  t=$(now_ms)
  [ "$t" -ge "$end_ms" ] && break
  alive || { failed+=("the program ended during the run (event $events)"); break; }
  [ "$trapped" = yes ] && break
  act
  answer_boxes
  sleep "0.0$(rand 6)"
  minute_mark "$(now_ms)"
done

deal_changed=no
error_box_check=no
if alive; then
  rss_last=$(rss_kb)
  [ "$trapped" = yes ] || check_still_answers
  alive || failed+=("the program ended during the final checks")
fi
[ -n "$rss_first" ] || rss_first=$rss_last

growth=""
if [ -n "$rss_first" ] && [ -n "$rss_last" ]; then
  growth=$((rss_last - rss_first))
  [ "$growth" -lt 2048 ] || failed+=("RSS grew by $growth kB from the end of minute 1 to the end")
fi

log ""
log "soak summary"
log "  minutes:                    $minutes (seed $seed)"
log "  events sent:                $events"
log "  boxes seen:                 $boxes_seen ($error_boxes_seen error, $message_boxes_seen end-of-game)"
log "  max simultaneous boxes:     $max_boxes (error boxes: $max_error_boxes)"
log "  boxes Return did not close: $return_refused (closed by Escape or a click)"
log "  boxes nothing closed:       $stuck_boxes"
log "  error-box storms:           $storms (longest ${longest_storm}s; settings mended between boxes)"
log "  RSS end of minute 1 / end:  ${rss_first:-?} kB / ${rss_last:-?} kB (growth ${growth:-?} kB, limit 2048)"
log "  RSS by minute (kB):         ${rss_by_minute[*]:-}"
log "  still dealing at the end:   $deal_changed; error box still shown and closed: $error_box_check"
log "  program output:             $out/program.log; events: $events_log"
if [ ${#failed[@]} -gt 0 ]; then
  for f in "${failed[@]}"; do log "FAIL: $f"; done
  log "soak: FAILED"
  exit 1
fi
log "soak: PASSED"
exit 0
