(define x 1)
; (quote (a? b)) ;; x