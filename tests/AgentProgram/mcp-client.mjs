// The official MCP client against "lumbra-agent --mcp --project DIR": starts it through
// the SDK's stdio transport, initialises, lists the tools and calls each one, then prints
// one JSON line: {"server":..., "tools":[names], "results":{tool: result}, "opened":[result]}.
// Usage: node mcp-client.mjs AGENT PROJECT [OPENS] (the agent inherits this environment),
// where OPENS is a JSON list of addresses browser_open is called with, after the rest.
// With OPENS "-" it calls instead the tools its input names, one JSON line
// {"id": ..., "name": ..., "arguments": ...} each, printing each result as one JSON line
// {"id": ..., "result": ...} as it comes, until its input ends: a test drives it call by
// call and matches each result to its call by the id.
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [agent, project, opens] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: agent,
  args: ["--mcp", "--project", project],
  env: process.env,
  stderr: "inherit",
});
const client = new Client({ name: "lumbra-tests", version: "1.0.0" });
await client.connect(transport);

if (opens === "-") {
  // A page on a busy machine may take longer than the SDK's minute.
  for await (const line of createInterface({ input: process.stdin })) {
    const { id, ...call } = JSON.parse(line);
    console.log(JSON.stringify({ id, result: await client.callTool(call, undefined, { timeout: 600000 }) }));
  }
  await client.close();
  process.exit(0);
}

const listed = await client.listTools();
const argumentsOf = {
  browser_open: { url: "3000" },
  browser_eval: { script: "return document.title" },
};
const results = {};
for (const tool of listed.tools) {
  results[tool.name] = await client.callTool({ name: tool.name, arguments: argumentsOf[tool.name] ?? {} });
}
const opened = [];
for (const url of JSON.parse(opens ?? "[]")) opened.push(await client.callTool({ name: "browser_open", arguments: { url } }));
await client.ping();
console.log(JSON.stringify({
  server: client.getServerVersion(),
  tools: listed.tools.map((tool) => tool.name),
  schemas: listed.tools.map((tool) => tool.inputSchema),
  results,
  opened,
}));
await client.close();
