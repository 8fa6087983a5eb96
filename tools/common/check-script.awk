# Reads a client script as the client does (App/ClientScript.cpp and the script part of
# App/ClientProgram.cpp), so that tools/run-client refuses a script the client would refuse before
# anything is installed, built or started. At the first fault it prints what the client's message
# says after the script's name (":LINE: reason", or ": a script with no step") and exits 1.
#   tr '\000' '\377' <SCRIPT | LC_ALL=C awk -v chosen="DEVICE..." -f check-script.awk
# The bytes are read one by one (LC_ALL=C), a NUL as \377, which no UTF-8 text holds; `chosen` is
# the devices run-client was asked for (none: the script's own). A number written in hexadecimal
# passes unjudged: the client reads it, and refuses it if it must.

function refuse(text) {
  print ":" NR ": " text
  failed = 1
  exit 1
}

# The line's words into W[1..n], Q[i] telling a word in double quotes; 0 for a text left open.
function split_words(line,    i, c, end, rest) {
  n = 0
  i = 1
  while (i <= length(line)) {
    c = substr(line, i, 1)
    if (c == " " || c == "\t" || c == "\r") {
      i++
      continue
    }
    if (c == "\"") {
      rest = substr(line, i + 1)
      end = index(rest, "\"")
      if (!end) return 0
      W[++n] = substr(rest, 1, end - 1)
      Q[n] = 1
      i += end + 1
      continue
    }
    rest = substr(line, i)
    end = match(rest, /[ \t\r]/) ? RSTART - 1 : length(rest)
    W[++n] = substr(rest, 1, end)
    Q[n] = 0
    i += end
  }
  return 1
}

# Whether the text is a whole finite number: 1 with its value in NUM, 2 for a hexadecimal one
# (not judged), 0 for none.
function number(text,    x) {
  sub(/^[ \t\n\v\f\r]+/, "", text)
  if (text ~ /^[-+]?0[xX]/) return 2
  if (text !~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/) return 0
  x = text + 0
  if (x > 1.7976931348623157e308 || x < -1.7976931348623157e308) return 0
  NUM = x
  return 1
}

function whole(text,    kind) {
  kind = number(text)
  return kind == 2 || (kind == 1 && NUM == int(NUM))
}

# A whole number from 0 on, or a hexadecimal one.
function counted(text) {
  return whole(text) && (number(text) == 2 || NUM >= 0)
}

function pair(text,    comma) {
  comma = index(text, ",")
  return comma && number(substr(text, 1, comma - 1)) && number(substr(text, comma + 1))
}

# CLASS ["TEXT"] [#TAG] or X,Y in W[first..last-1]: "" when it reads, POINT telling a point.
function target(first, last,    i, has_text) {
  POINT = 0
  if (first >= last) return "names no view (CLASS [\"TEXT\"] [#TAG], or X,Y)"
  if (!Q[first] && pair(W[first])) {
    if (last != first + 1) return "has words after its point"
    POINT = 1
    return ""
  }
  if (Q[first]) return "wants a class name before the text"
  for (i = first + 1; i < last; i++) {
    if (Q[i] && !has_text) {
      has_text = 1
    } else if (!Q[i] && length(W[i]) > 1 && substr(W[i], 1, 1) == "#") {
      if (!whole(substr(W[i], 2))) return "has a bad tag " W[i]
    } else {
      return "does not understand " W[i]
    }
  }
  return ""
}

function arguments(count) {
  return n == count + 1 ? "" : W[1] " wants " count " argument" (count == 1 ? "" : "s")
}

# What is wrong with the step in W[1..n], or "".
function step(    verb, e, kind) {
  verb = W[1]
  if (verb == "wait" || verb == "clear" || verb == "search") return arguments(0)
  if (verb == "fill") return arguments(2)
  if (verb == "press" || verb == "type" || verb == "post") return arguments(1)
  if (verb == "share") {
    if ((e = arguments(1)) != "") return e
    return W[2] == "vk" || W[2] == "fb" ? "" : "share wants vk or fb, not " W[2]
  }
  if (verb == "tap") {
    e = target(2, n + 1)
    return e == "" ? "" : "tap " e
  }
  if (verb == "drag" || verb == "wheel") {
    if (n < 3 || Q[n] || !pair(W[n])) return verb " wants a view and a distance DX,DY"
    e = target(2, n)
    return e == "" ? "" : verb " " e
  }
  if (verb == "pinch") {
    kind = n < 3 || Q[n] ? 0 : number(W[n])
    if (!kind || (kind == 1 && (NUM <= 0 || NUM == 1))) return "pinch wants a view and a scale above 0 other than 1"
    if ((e = target(2, n)) != "") return "pinch " e
    return POINT ? "pinch wants a view, not a point" : ""
  }
  if (verb == "rotate") {
    if ((e = arguments(1)) != "") return e
    return W[2] == "portrait" || W[2] == "landscape" ? "" : "rotate wants portrait or landscape, not " W[2]
  }
  if (verb == "advance") {
    if ((e = arguments(1)) != "") return e
    kind = number(W[2])
    return kind == 2 || (kind == 1 && NUM >= 0) ? "" : "advance wants a number of seconds, not " W[2]
  }
  if (verb == "shot") {
    if ((e = arguments(1)) != "") return e
    return W[2] == "" || W[2] ~ /[\/\\]/ || substr(W[2], 1, 1) == "." ? "shot wants a plain file name, not " W[2] : ""
  }
  if (verb == "spin") {
    if ((e = arguments(2)) != "") return e
    if (Q[2] || !counted(W[2]) || (!Q[3] && !counted(W[3])))
      return "spin wants a wheel and a row, counted from 0, or the row's text"
    return ""
  }
  return "unknown step " verb
}

BEGIN {
  devices_list = "tablet, tablet-landscape, phone, phone-4in"
  split("tablet tablet-landscape phone phone-4in", names, " ")
  for (i in names) known[names[i]] = 1
}

{
  # What stays once every UTF-8 sequence of two to four bytes is taken out must be ASCII.
  rest = $0
  gsub(/[\302-\337][\200-\277]|\340[\240-\277][\200-\277]|[\341-\354\356\357][\200-\277][\200-\277]|\355[\200-\237][\200-\277]|\360[\220-\277][\200-\277][\200-\277]|[\361-\363][\200-\277][\200-\277][\200-\277]|\364[\200-\217][\200-\277][\200-\277]/, "", rest)
  if (rest ~ /[\200-\377]/) refuse("the script is not text")
  if (!split_words($0)) refuse("a text is not closed with \"")
  if (n == 0 || (!Q[1] && substr(W[1], 1, 1) == "#")) next
  if (!Q[1] && W[1] == "devices") {
    if (devices_line) refuse("devices are already named on line " devices_line)
    if (n == 1) refuse("devices wants the names of the devices (" devices_list ")")
    written = ""
    for (i = 2; i <= n; i++) {
      if (Q[i] || !(W[i] in known)) refuse("devices names no device " W[i] " (" devices_list ")")
      written = written (i > 2 ? ", " : "") W[i]
      named[W[i]] = 1
    }
    devices_line = NR
    next
  }
  if (!Q[1] && (W[1] == "tablet:" || W[1] == "phone:")) {
    if (n == 1) refuse(W[1] " wants a step after it")
    for (i = 1; i < n; i++) {
      W[i] = W[i + 1]
      Q[i] = Q[i + 1]
    }
    n--
  }
  if (Q[1]) refuse("a line starts with a step, not a text")
  if ((e = step()) != "") refuse(e)
  steps++
}

END {
  if (failed) exit 1
  if (!steps) {
    print ": a script with no step"
    exit 1
  }
  if (devices_line) {
    count = split(chosen, wanted, " ")
    for (i = 1; i <= count; i++) {
      if (!(wanted[i] in named)) {
        print ":" devices_line ": the script is written for " written ", not for " wanted[i] " (choose one with --device)"
        exit 1
      }
    }
  }
}
