(define x 5)
(load "g.lsp")