// Runs the MCP reference server ("everything") in its SSE mode bound to
// 127.0.0.1 on a port the system picks, and prints "port=<n>" once it listens.
// Usage: node mcp_everything_loopback.mjs <path to the package's dist/index.js>
import net from "node:net";
import { pathToFileURL } from "node:url";

const entry = process.argv[2];
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  this.once("listening", () => {
    const address = this.address();
    if (address && typeof address === "object") process.stdout.write(`port=${address.port}\n`);
  });
  if (typeof args[0] === "number" || typeof args[0] === "string") {
    const callbacks = args.slice(1).filter((a) => typeof a === "function");
    return listen.call(this, Number(args[0]), "127.0.0.1", ...callbacks);
  }
  return listen.apply(this, args);
};
process.env.PORT = "0";
process.argv = [process.argv[0], entry, "sse"];
await import(pathToFileURL(entry).href);
