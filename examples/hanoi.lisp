; hanoi.lisp: the towers of Hanoi.
; Moving n discs from one peg to another, using the third: move n - 1 out of
; the way, move the largest, move the n - 1 back on top of it.

(define (append a b) (if (= a nil) b (cons (car a) (append (cdr a) b))))

; The moves, each a list of the peg to take from and the peg to put on.
(define (move from to) (cons from (cons to nil)))
(define (hanoi n from to via) (if (= n 0) nil (append (hanoi (- n 1) from via to) (cons (move from to) (hanoi (- n 1) via to from)))))
(hanoi 1 (quote a) (quote c) (quote b))
(hanoi 3 (quote a) (quote c) (quote b))

; The number of moves only: 2 to the n, minus one.
(define (moves n) (if (= n 0) 0 (+ 1 (* 2 (moves (- n 1))))))
(moves 3)
(moves 20)
(define (len l) (if (= l nil) 0 (+ 1 (len (cdr l)))))
(len (hanoi 10 (quote a) (quote c) (quote b)))
