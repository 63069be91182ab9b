# Helpers for driving the programs in a real terminal emulator: tmux at 80x25.
# Source it; call tmux_start first. Every wait polls the screen; there are no fixed sleeps.

KV_TMUX_SOCKET="kvtest-$$-${RANDOM}"
KV_TMUX_SESSION="kv"
KV_TMUX_TIMEOUT="${KV_TMUX_TIMEOUT:-20}"

kv_tmux() { tmux -L "$KV_TMUX_SOCKET" -f /dev/null "$@"; }

# Starts a plain shell in an 80x25 window, in directory $1.
tmux_start() {
  local dir="$1"
  kv_tmux new-session -d -x 80 -y 25 -s "$KV_TMUX_SESSION" -c "$dir" \
    "env -i PATH=/usr/bin:/bin HOME=$dir TERM=xterm-256color PS1='READY\$ ' bash --norc --noprofile"
  kv_tmux set-option -g status off >/dev/null
  kv_tmux set-option -g remain-on-exit on >/dev/null
  tmux_wait_for 'READY\$'
}

tmux_stop() { kv_tmux kill-server 2>/dev/null || true; }

# The screen as plain text (rows 1..25).
tmux_screen() { kv_tmux capture-pane -p -t "$KV_TMUX_SESSION"; }

# The screen with its colour escapes.
tmux_screen_colors() { kv_tmux capture-pane -p -e -t "$KV_TMUX_SESSION"; }

# Row $1 (1-based) of the screen.
tmux_row() { tmux_screen | sed -n "${1}p"; }

# Waits until the screen matches the extended regular expression $1.
tmux_wait_for() {
  local pattern="$1" deadline=$((SECONDS + KV_TMUX_TIMEOUT))
  while ((SECONDS < deadline)); do
    if tmux_screen | grep -Eq -- "$pattern"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for /$pattern/; the screen was:" >&2
  tmux_screen >&2
  return 1
}

# Waits until row $1 matches $2.
tmux_wait_row() {
  local row="$1" pattern="$2" deadline=$((SECONDS + KV_TMUX_TIMEOUT))
  while ((SECONDS < deadline)); do
    if tmux_row "$row" | grep -Eq -- "$pattern"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for row $row to match /$pattern/; the screen was:" >&2
  tmux_screen >&2
  return 1
}

# Sends literal text (no Enter).
tmux_type() { kv_tmux send-keys -t "$KV_TMUX_SESSION" -l -- "$1"; }

# Sends named keys (Enter, BSpace, Escape, Left, C-c, C-z ...).
tmux_keys() { kv_tmux send-keys -t "$KV_TMUX_SESSION" "$@"; }

# Types a shell command line and presses Enter.
tmux_run() {
  tmux_type "$1"
  tmux_keys Enter
}

# Counts the question marks that end prompts, to wait for the next question.
tmux_prompt_count() { tmux_screen | grep -c -- '? ' || true; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
