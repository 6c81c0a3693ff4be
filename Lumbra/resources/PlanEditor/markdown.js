// A small Markdown reader for plans: headings, paragraphs, lists (with tasks), quotes,
// fenced code, rules, tables, and inline code, emphasis and links. It returns HTML in
// which every character of the source is escaped; task boxes carry the line they stand
// on so that ticking one can change the source.
(function () {
  "use strict";

  function escape(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  }

  // Inline spans of one escaped-on-output line of text.
  function inline(text) {
    // Spans set aside are marked with NULs around their number. The text's own NULs show
    // as the replacement character (as HTML shows them), so no mark can come from the text.
    text = text.replace(/\u0000/g, "\uFFFD");
    const spans = [];
    // Code spans first: nothing inside them is read as Markdown.
    let out = "";
    let rest = text;
    for (;;) {
      const match = /(`+)([\s\S]*?[^`])\1(?!`)/.exec(rest);
      if (!match) break;
      out += rest.slice(0, match.index);
      spans.push("<code>" + escape(match[2].trim()) + "</code>");
      out += "\u0000" + (spans.length - 1) + "\u0000";
      rest = rest.slice(match.index + match[0].length);
    }
    out = escape(out + rest);
    // A link's address is set aside like code, so emphasis never reaches into it.
    function setAside(html) {
      spans.push(html);
      return "\u0000" + (spans.length - 1) + "\u0000";
    }
    out = out.replace(/\[([^\]]+)\]\(([^)\s]+)(?:\s+&quot;[^&]*&quot;)?\)/g, function (all, label, href) {
      return setAside('<a href="' + href + '">') + label + "</a>";
    });
    out = out.replace(/&lt;((?:https?|mailto):[^\s&]+)&gt;/gi, function (all, href) {
      return setAside('<a href="' + href + '">' + href + "</a>");
    });
    out = out.replace(/(\*\*|__)(?=\S)([\s\S]*?\S)\1/g, "<strong>$2</strong>");
    out = out.replace(/(^|[^\w*])([*_])(?=\S)([\s\S]*?\S)\2(?![\w*])/g, "$1<em>$3</em>");
    out = out.replace(/~~(?=\S)([\s\S]*?\S)~~/g, "<del>$1</del>");
    return out.replace(/\u0000(\d+)\u0000/g, function (all, index) { return spans[Number(index)]; });
  }

  const listItem = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;
  const fence = /^\s{0,3}(```+|~~~+)\s*([\w+-]*)/;
  const heading = /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
  const rule = /^\s{0,3}([-*_])(\s*\1){2,}\s*$/;
  const tableRule = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

  function cells(line) {
    return line.trim().replace(/^\|/, "").replace(/\|$/, "").split("|").map(function (cell) { return cell.trim(); });
  }

  function indentOf(line) { return line.match(/^\s*/)[0].replace(/\t/g, "    ").length; }

  // The lists starting at `start`: returns [html, next line].
  function list(lines, start) {
    const first = listItem.exec(lines[start]);
    const indent = indentOf(lines[start]);
    const ordered = /\d/.test(first[2]);
    let html = ordered ? "<ol>" : "<ul>";
    let index = start;
    while (index < lines.length) {
      const match = listItem.exec(lines[index]);
      if (!match || indentOf(lines[index]) !== indent || /\d/.test(match[2]) !== ordered) break;
      let body = match[3];
      const line = index;
      index += 1;
      // Lazy continuation lines belong to the item.
      while (index < lines.length && lines[index].trim() !== "" && !listItem.exec(lines[index]) &&
             indentOf(lines[index]) > indent) {
        body += " " + lines[index].trim();
        index += 1;
      }
      let nested = "";
      while (index < lines.length && listItem.exec(lines[index]) && indentOf(lines[index]) > indent) {
        const inner = list(lines, index);
        nested += inner[0];
        index = inner[1];
      }
      const task = /^\[([ xX])\]\s+(.*)$/.exec(body);
      if (task) {
        html += '<li class="task"><input type="checkbox" data-line="' + line + '"' +
          (task[1] === " " ? "" : " checked") + ' aria-label="Done">' + inline(task[2]) + nested + "</li>";
      } else {
        html += "<li>" + inline(body) + nested + "</li>";
      }
    }
    return [html + (ordered ? "</ol>" : "</ul>"), index];
  }

  function render(source) {
    const lines = source.replace(/\r\n?/g, "\n").split("\n");
    let html = "";
    let index = 0;
    while (index < lines.length) {
      const line = lines[index];
      if (line.trim() === "") { index += 1; continue; }
      let match = fence.exec(line);
      if (match) {
        const close = new RegExp("^\\s{0,3}" + match[1][0] + "{" + match[1].length + ",}\\s*$");
        const body = [];
        index += 1;
        while (index < lines.length && !close.test(lines[index])) { body.push(lines[index]); index += 1; }
        index += 1;
        html += '<pre><button class="copy" type="button">Copy</button><code>' + escape(body.join("\n")) + "</code></pre>";
        continue;
      }
      match = heading.exec(line);
      if (match) {
        const level = match[1].length;
        html += "<h" + level + ">" + inline(match[2]) + "</h" + level + ">";
        index += 1;
        continue;
      }
      if (rule.test(line)) { html += "<hr>"; index += 1; continue; }
      if (listItem.test(line)) {
        const made = list(lines, index);
        html += made[0];
        index = made[1];
        continue;
      }
      if (/^\s{0,3}>/.test(line)) {
        const quoted = [];
        while (index < lines.length && /^\s{0,3}>/.test(lines[index])) {
          quoted.push(lines[index].replace(/^\s{0,3}>\s?/, ""));
          index += 1;
        }
        html += "<blockquote>" + render(quoted.join("\n")) + "</blockquote>";
        continue;
      }
      if (line.includes("|") && index + 1 < lines.length && tableRule.test(lines[index + 1])) {
        html += "<table><thead><tr>" + cells(line).map(function (cell) { return "<th>" + inline(cell) + "</th>"; }).join("") +
          "</tr></thead><tbody>";
        index += 2;
        while (index < lines.length && lines[index].includes("|") && lines[index].trim() !== "") {
          html += "<tr>" + cells(lines[index]).map(function (cell) { return "<td>" + inline(cell) + "</td>"; }).join("") + "</tr>";
          index += 1;
        }
        html += "</tbody></table>";
        continue;
      }
      const paragraph = [];
      while (index < lines.length && lines[index].trim() !== "" && !fence.test(lines[index]) &&
             !heading.test(lines[index]) && !listItem.test(lines[index]) && !/^\s{0,3}>/.test(lines[index]) &&
             !rule.test(lines[index])) {
        paragraph.push(lines[index].trim());
        index += 1;
      }
      html += "<p>" + inline(paragraph.join("\n")).replace(/\n/g, " ") + "</p>";
    }
    return html;
  }

  window.planMarkdown = Object.freeze({ render: render });
})();
