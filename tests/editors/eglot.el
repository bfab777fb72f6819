;;; eglot.el --- Emacs eglot driving the lesson language server  -*- lexical-binding: t -*-
;; eglot (Debian's elpa-eglot) on a lesson: it opens the file, waits for the findings,
;; edits, completes an id with completion-at-point, asks for a hover, a definition and
;; the outline (imenu), and shuts the server down. What it saw goes as JSON to
;; $LESSON_RESULT; the test (editors.test.js) judges it.
(require 'package)
(setq package-directory-list (cons "/usr/share/emacs/site-lisp/elpa" package-directory-list))
(package-initialize)
(require 'eglot)
(require 'json)
(require 'imenu)

(defvar lesson-out nil)
(defun lesson-put (key value) (push (cons key value) lesson-out))
(defun lesson-finish ()
  (with-temp-file (getenv "LESSON_RESULT") (insert (json-encode lesson-out)))
  (kill-emacs 0))
(defun lesson-wait (predicate what)
  "Wait up to 20 s for PREDICATE, else stop saying WHAT failed."
  (let ((deadline (+ (float-time) 20)))
    (while (and (not (funcall predicate)) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (unless (funcall predicate)
      (lesson-put 'failed what)
      (lesson-finish))))
(defun lesson-findings ()
  (mapcar (lambda (d) (list (cons 'line (1- (line-number-at-pos (flymake-diagnostic-beg d))))
                            (cons 'col (save-excursion (goto-char (flymake-diagnostic-beg d)) (current-column)))
                            (cons 'message (flymake-diagnostic-text d))))
          (flymake-diagnostics)))
(defun lesson-imenu-paths (index prefix)
  "The leaves of an imenu INDEX as \"group/.../name\" strings."
  (mapcan (lambda (entry)
            (let ((name (if prefix (concat prefix "/" (car entry)) (car entry))))
              (if (and (consp (cdr entry)) (consp (cadr entry)))
                  (lesson-imenu-paths (cdr entry) name)
                (list name))))
          index))
(defun lesson-goto (needle)
  (goto-char (point-min))
  (search-forward needle)
  (goto-char (match-beginning 0)))

(setq eglot-send-changes-idle-time 0.05)
(add-to-list 'project-find-functions (lambda (dir) (cons 'transient dir)))
(add-to-list 'eglot-server-programs `(nxml-mode . ("node" ,(getenv "LESSON_SERVER") "--stdio")))
(find-file (getenv "LESSON_FILE"))
(nxml-mode)
(apply #'eglot (eglot--guess-contact))
(lesson-wait (lambda () (flymake-diagnostics)) "no findings")
(lesson-put 'opened (lesson-findings))
(lesson-goto "<atc")
(lesson-put 'atc (list (1- (line-number-at-pos)) (current-column)))

;; Mend the element the engine does not know: the findings follow.
(forward-char 1)
(delete-char 3)
(insert "act")
;; Batch Emacs has no idle time: send the change and start flymake at once, as the idle
;; timers would.
(eglot--signal-textDocument/didChange)
(flymake-start)
(lesson-wait (lambda () (null (flymake-diagnostics))) "findings after the edit")
(lesson-put 'edited [])

;; Type an act whose id is not closed yet, above another act, and complete it.
(lesson-goto "      <act id=\"t_hi\"/>")
(insert "      <act id=\"t_a\n")
(forward-line -1)
(end-of-line)
(eglot--signal-textDocument/didChange)
(let ((line (1- (line-number-at-pos))))
  (completion-at-point)
  (lesson-put 'after_completion
              (vconcat (split-string (buffer-substring-no-properties
                                      (save-excursion (goto-char (point-min)) (forward-line line) (point))
                                      (save-excursion (goto-char (point-min)) (forward-line (+ line 2)) (point)))
                                     "\n" t))))
;; The author closes the tag.
(end-of-line)
(insert "\"/>")
(eglot--signal-textDocument/didChange)

(let ((server (eglot-current-server)))
  (lesson-goto "<act id=\"t_hi\"/>")
  (forward-char 2)
  (let ((hover (jsonrpc-request server :textDocument/hover (eglot--TextDocumentPositionParams))))
    (lesson-put 'hover (plist-get (plist-get hover :contents) :value)))
  (forward-char 8)
  (let* ((found (jsonrpc-request server :textDocument/definition (eglot--TextDocumentPositionParams)))
         (location (if (vectorp found) (aref found 0) found)))
    (lesson-put 'definition (plist-get (plist-get (plist-get location :range) :start) :line)))
  (lesson-put 'symbols (vconcat (lesson-imenu-paths (funcall imenu-create-index-function) nil)))
  (eglot-shutdown server)
  (lesson-put 'stopped (if (jsonrpc-running-p server) :json-false t)))
(lesson-finish)
