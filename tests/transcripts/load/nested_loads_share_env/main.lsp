(define y 3)
(load "sub.lsp")
y
