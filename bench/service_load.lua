-- wrk's script for the service benchmark (bench/service_engines.py runs it). From the environment:
-- EVRELLE_BENCH_ROUTE (read or write), EVRELLE_BENCH_TOKEN (a bearer token) and
-- EVRELLE_BENCH_PORTS (the instances' ports, comma-separated): wrk's threads take the ports in
-- turn, so each instance gets the same share of the connections. At the end it prints one JSON
-- line: the requests, the failures, and the p50 and p99 in µs.

local ports = {}
for port in string.gmatch(os.getenv("EVRELLE_BENCH_PORTS") or "", "%d+") do ports[#ports + 1] = port end

wrk.headers["Authorization"] = "Bearer " .. (os.getenv("EVRELLE_BENCH_TOKEN") or "")
wrk.method = "GET"
wrk.path = "/v1/account"

local threads = 0
function setup(thread)
  threads = threads + 1
  thread.addr = wrk.lookup("127.0.0.1", ports[(threads - 1) % #ports + 1])[1]
  thread:set("id", threads)
end

-- A write carries a report of its own each time (the service refuses a repeated id), so only then
-- is each request made by the script; the read is the same bytes every time.
if os.getenv("EVRELLE_BENCH_ROUTE") == "write" then
  wrk.method = "POST"
  wrk.path = "/v1/problem-reports"
  wrk.headers["Content-Type"] = "application/json"
  local seeded = false
  local function random_uuid()
    if not seeded then
      math.randomseed(os.time() * 1000 + id)
      seeded = true
    end
    return string.format("%04x%04x-%04x-4%03x-%x%03x-%04x%04x%04x", math.random(0, 0xffff), math.random(0, 0xffff),
      math.random(0, 0xffff), math.random(0, 0xfff), math.random(8, 11), math.random(0, 0xfff),
      math.random(0, 0xffff), math.random(0, 0xffff), math.random(0, 0xffff))
  end
  function request()
    local body = '{"schemaVersion": 1, "area": "Writing / Editor", "trying": "Benchmarking the store", ' ..
      '"happened": "Nothing went wrong", "diagnostics": {}, "id": "' .. random_uuid() .. '"}'
    return wrk.format(nil, nil, nil, body)
  end
end

function done(summary, latency)
  local errors = summary.errors
  io.write(string.format('{"requests": %d, "duration_us": %d, "socket_errors": %d, "status_errors": %d, ' ..
    '"p50_us": %d, "p99_us": %d}\n', summary.requests, summary.duration,
    errors.connect + errors.read + errors.write + errors.timeout, errors.status,
    latency:percentile(50), latency:percentile(99)))
end
