; factorial.lisp: recursion on numbers, two ways.

; The definition as it reads: n! is n times (n-1)!.
(define (fact n) (if (< n 2) 1 (* n (fact (- n 1)))))
(fact 5)
(fact 12)

; Numbers have 32 bits: 13! does not fit, and the product wraps around.
(fact 13)

; With an accumulator: the product so far travels in a parameter, and the
; recursive call is the last thing the function does.
(define (factacc n acc) (if (< n 2) acc (factacc (- n 1) (* n acc))))
(factacc 12 1)

; The factorials from 1 to 8, as a list.
(define (facts n) (if (= n 0) nil (cons (fact n) (facts (- n 1)))))
(facts 8)
