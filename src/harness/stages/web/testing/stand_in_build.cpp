/*
 * Writes a small web folder for the tests: a Python server, its page, its state table and a
 * four-byte wasm file. The server reads page and table once at its start, so a later change does
 * not reach a running one.
 */
#include "harness/stages/web/testing/stand_in_build.h"

namespace harness::web_testing {
namespace {

// A report is flushed at once, since Python buffers output to a pipe and the line would otherwise
// wait there. A state the table lacks is answered with null.
constexpr std::string_view kServe = R"py(import http.server, json, os, sys

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = open(os.path.join(HERE, "index.html"), "rb").read()
STATE = json.load(open(os.path.join(HERE, "state.json")))

class Page(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, kind, body):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.answer("text/html", PAGE)

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        reply = {"ok": True}
        if self.path == "/control":
            reply["id"] = request.get("id")
            if request.get("cmd") == "state":
                reply[request["what"]] = STATE.get(request["what"])
        elif self.path == "/report":
            print("REPORT " + json.dumps(request), flush=True)
        self.answer("application/json", json.dumps(reply).encode())

http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Page).serve_forever()
)py";

}  // namespace

std::filesystem::path stand_in_build(const testkit::TempDir& dir, std::string_view page, const nlohmann::json& state) {
  dir.write("web/serve.py", kServe);
  dir.write("web/index.html", page);
  dir.write("web/state.json", state.dump());
  // The length is given because the text begins with a NUL, at which a view of the plain literal
  // would end, empty.
  dir.write("web/pkg/orvik_bg.wasm", std::string_view("\0asm", 4));
  return dir / "web";
}

}  // namespace harness::web_testing
