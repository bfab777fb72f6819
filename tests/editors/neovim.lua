-- Neovim's own LSP client (0.7) driving the lesson language server on a lesson: it opens
-- the file, waits for the findings, edits, takes a completion into the buffer, asks for a
-- hover, a definition and the outline, and shuts the server down. What it saw goes as JSON
-- to $LESSON_RESULT; the test (editors.test.js) judges it.
local server = vim.env.LESSON_SERVER
local lesson = vim.env.LESSON_FILE
local out = {}
local function fail(what)
  out.failed = what
  vim.fn.writefile({ vim.fn.json_encode(out) }, vim.env.LESSON_RESULT)
  vim.cmd('qall!')
end

vim.cmd('edit ' .. vim.fn.fnameescape(lesson))
local buf = vim.api.nvim_get_current_buf()
local client_id = vim.lsp.start_client({
  name = 'lesson', cmd = { 'node', server, '--stdio' }, root_dir = vim.fn.fnamemodify(lesson, ':h'),
})
if not client_id then return fail('the client did not start') end
vim.lsp.buf_attach_client(buf, client_id)

local function messages()
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(list, { line = d.lnum, col = d.col, message = d.message })
  end
  table.sort(list, function(a, b) return a.line < b.line end)
  return list
end
local function request(method, params)
  local answers = vim.lsp.buf_request_sync(buf, method, params, 10000)
  local answer = answers and answers[client_id]
  if not answer then return nil end
  return answer.result
end
local function at(line, character)
  return { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = character } }
end
-- The 0-based line that holds `needle`.
local function line_of(needle)
  for i, text in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    if text:find(needle, 1, true) then return i - 1, text:find(needle, 1, true) - 1 end
  end
  return nil
end

if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then return fail('no findings') end
out.opened = messages()
-- Where the client puts the finding is where the element is (columns in bytes here).
out.atc = { line_of('<atc') }

-- Mend the element the engine does not know: the findings follow.
local line, col = line_of('<atc')
vim.api.nvim_buf_set_text(buf, line, col + 1, line, col + 4, { 'act' })
if not vim.wait(20000, function() return #vim.diagnostic.get(buf) == 0 end, 20) then return fail('findings after the edit: ' .. vim.fn.json_encode(messages())) end
out.edited = messages()

-- Type an act whose id is not closed yet, above another act, and take the completion.
line = line_of('<act id="t_hi"/>')
vim.api.nvim_buf_set_lines(buf, line, line, false, { '      <act id="t_a' })
local typed = #'      <act id="t_a'
local completion = request('textDocument/completion', at(line, typed))
local items = completion and (completion.items or completion) or {}
out.labels = {}
for _, item in ipairs(items) do table.insert(out.labels, item.label) end
if #items == 1 then
  vim.lsp.util.apply_text_edits({ items[1].textEdit }, buf, 'utf-16')
end
out.after_completion = vim.api.nvim_buf_get_lines(buf, line, line + 2, false)
-- The author closes the tag.
local closed = vim.api.nvim_buf_get_lines(buf, line, line + 1, false)[1]
vim.api.nvim_buf_set_text(buf, line, #closed, line, #closed, { '"/>' })

local hline, hcol = line_of('<act id="t_hi"/>')
local hover = request('textDocument/hover', at(hline, hcol + 2))
out.hover = hover and hover.contents and hover.contents.value or vim.NIL
local definition = request('textDocument/definition', at(hline, hcol + 10))
if definition and definition[1] then definition = definition[1] end
out.definition = definition and definition.range and definition.range.start.line or vim.NIL
local symbols = request('textDocument/documentSymbol', { textDocument = { uri = vim.uri_from_bufnr(buf) } }) or {}
out.symbols = {}
for _, s in ipairs(symbols) do
  local children = {}
  for _, c in ipairs(s.children or {}) do table.insert(children, c.name) end
  table.insert(out.symbols, { name = s.name, children = children })
end

local client = vim.lsp.get_client_by_id(client_id)
client.stop()
out.stopped = vim.wait(10000, function() return client.is_stopped() end, 20)
vim.fn.writefile({ vim.fn.json_encode(out) }, vim.env.LESSON_RESULT)
vim.cmd('qall!')
